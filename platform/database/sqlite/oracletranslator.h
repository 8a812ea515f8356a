#pragma once
// Turns the module's Oracle dialect into SQLite's: schema-qualified names, sequences, SYSDATE/USER,
// '' as NULL, || that skips NULL, division, MINUS, DELETE without FROM, and anonymous PL/SQL blocks
// (parsed into steps that the engine runs). Tokenizer-based: literals, quoted names, comments and
// bind parameters pass through untouched. What it cannot translate faithfully is refused with an
// error naming the construct.
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>

namespace db {

// Whether a result column computed by an expression holds a date. It is decided when the statement
// runs: it may depend on the type a parameter is bound with, or on a column's declared type.
struct DateExpr {
    enum Kind { No, Yes, Param, Column, AnyOf, Minus };
    Kind kind = No;
    QString qualifier;  // Column: table or alias (lower case, may be empty)
    QString name;       // Param: parameter name; Column: column name (lower case)
    QVector<DateExpr> kids;
};

// A table of the statement's outer FROM clause, for resolving the columns of DateExpr.
struct SourceTable {
    QString table;  // SQLite name
    QString alias;  // lower case; the table's own name when no alias was written
};

struct Translation;

struct BlockStep {
    enum Kind { Call, Dml, Assign, Null, Commit, Rollback, Raise, Block };
    Kind kind = Null;
    QString name;                              // Call: procedure, Assign: package variable (lower case, dotted)
    QStringList args;                          // Call: argument expressions; Assign: the value expression (SQLite text)
    QString sql;                               // Dml: SQLite text
    QString verb;                              // Dml: INSERT / UPDATE / DELETE
    QStringList params;                        // parameters the step uses
    std::shared_ptr<const Translation> block;  // Block: a nested BEGIN ... [EXCEPTION ...] END
};

struct Translation {
    enum Kind { Statement, Block, NoOp, SessionSetting };
    Kind kind = Statement;
    QString sql;                    // Statement: SQLite text
    QString verb;                   // first keyword, upper case (SELECT, INSERT, WITH, ...)
    QStringList params;             // parameter names used, lower case, without the colon
    QVector<DateExpr> selectDates;  // per result column of the first SELECT; empty when unknown
    QVector<SourceTable> sourceTables;
    QSet<QString> keepCase;      // result names written as quoted aliases
    QVector<BlockStep> steps;    // Block
    QVector<BlockStep> handler;  // Block: EXCEPTION WHEN OTHERS THEN ...
    bool hasHandler = false;
    QString settingName, settingValue;  // SessionSetting (ALTER SESSION SET name = value); SET ROLE: "ROLE", the name
    QString rendering;                  // readable text of what runs
};

class OracleTranslator {
public:
    // What the translator must know about the server contract; names are lower case and dotted.
    struct Catalog {
        std::function<bool(const QString&)> isFunction;
        std::function<bool(const QString&)> functionTakesNoArgs;
        std::function<bool(const QString&)> isPackageVariable;
        std::function<bool(const QString&)> isPackage;  // "schema.pkg"
        // Whether a table's column is a DATE: 1 yes, 0 another type, -1 no such column (or table).
        // Unset: no column is known to be a date.
        std::function<int(const QString& table, const QString& column)> columnIsDate;
    };

    explicit OracleTranslator(Catalog catalog);

    // Raises DatabaseError naming what is not supported.
    std::shared_ptr<const Translation> translate(const QString& oracleSql) const;

    static bool isSchema(const QString& name);
    // "KAVRO_PCP", "LOTE_ENTRADA" -> "kavro_pcp__lote_entrada"
    static QString tableName(const QString& schema, const QString& name);
    // "kavro.pkg_kavro.get_empresa" -> "kavro__pkg_kavro__get_empresa"
    static QString functionName(const QString& qualifiedName);
    // "kavro_pcp__lote_entrada" -> "KAVRO_PCP.LOTE_ENTRADA" (other names upper case as they are)
    static QString oracleName(const QString& sqliteName);

private:
    Catalog catalog_;
};

}  // namespace db
