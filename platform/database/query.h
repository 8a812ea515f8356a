#pragma once
// A query on a database component: SQL text as lines, named parameters, all rows fetched when opened.
#include "database.h"

#include <QStringList>
#include <QVector>

namespace db {

class Param {
public:
    Param() = default;
    explicit Param(const QString& name) : name_(name) {}
    const QString& name() const { return name_; }
    ParamType dataType() const { return type_; }
    void setDataType(ParamType t) { type_ = t; }
    const rt::Variant& value() const { return value_; }
    bool isNull() const { return value_.isNull(); }

    void setAsFloat(double v);
    void setAsInteger(qint64 v);
    void setAsString(const QString& v);
    void setAsDate(rt::DateTime v);       // the day only
    void setAsDateTime(rt::DateTime v);
    void setAsBoolean(bool v);
    // Keeps the declared type when there is one, else takes the value's own.
    void setValue(const rt::Variant& v);
    // Declares the type, then binds the value as it is, Null included (a value of another type is sent as
    // it is, under the declared type).
    void setValue(ParamType t, const rt::Variant& v);
    // Declares the type and binds Null.
    void setNull(ParamType t);
    // Values that may be missing: the parameter takes the type, Null stays Null and anything else is
    // converted (ConvertError when it has no such form, the type already declared).
    void setAsFloatOrNull(const rt::Variant& v);  // blank text is Null as well
    void setAsDateOrNull(const rt::Variant& v);   // the day only
    void setAsDateTimeOrNull(const rt::Variant& v);
    void clear();

private:
    QString name_;
    ParamType type_ = ParamType::Unknown;
    rt::Variant value_;
};

class Field {
public:
    Field() = default;
    Field(const QString& name, FieldType type) : name_(name), type_(type) {}
    const QString& fieldName() const { return name_; }
    FieldType dataType() const { return type_; }
    bool isNull() const { return value_.isNull(); }
    QString asString() const;             // Null -> ""
    double asFloat() const;               // Null -> 0
    qint64 asInteger() const;             // Null -> 0
    rt::DateTime asDateTime() const;      // Null -> 0
    bool asBoolean() const;
    rt::Variant asVariant() const;        // dates of date-time columns come as Date values
    void setCurrent(const rt::Variant* v) { value_ = v ? *v : rt::Variant(); }

private:
    QString name_;
    FieldType type_ = FieldType::Unknown;
    rt::Variant value_;
};

class Query {
public:
    explicit Query(const QString& databaseName = QStringLiteral("Data_Base"));
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    const QString& databaseName() const { return dbName_; }
    void setDatabaseName(const QString& name);

    // SQL text: edit the lines, or set the whole text. Parameters are found again after each change;
    // parameters whose names survive keep their types and values.
    QStringList& sql();
    void setSql(const QString& text);
    void addSql(const QString& line);
    void clearSql();
    QString text() const;                 // lines joined with "\n"

    QVector<Param>& params();
    Param& paramByName(const QString& name);   // letter case ignored; raises DatabaseError when absent
    Param* findParam(const QString& name);
    int paramCount();

    void open();        // runs the statement and fetches every row; raises DatabaseError
    void execSQL();     // runs a statement that returns no rows (DML, anonymous block)
    void close();
    bool active() const { return active_; }
    qint64 rowsAffected() const { return rowsAffected_; }

    void first();
    void next();
    void prior();
    void last();
    bool eof() const;
    bool bof() const;
    bool isEmpty() const;
    int recordCount() const;
    int recNo() const { return row_ + 1; }
    bool moveTo(int rowIndex);            // 0-based; false when out of range

    int fieldCount() const;
    Field& field(int index);
    Field& fieldByName(const QString& name);   // letter case ignored; raises DatabaseError when absent
    const Field& fieldByName(const QString& name) const;
    Field* findField(const QString& name);
    const Field* findField(const QString& name) const;
    QStringList fieldNames() const;
    const ResultSet& result() const { return rs_; }

    // The parameter names of a statement text in order of first occurrence (letter case of the first
    // occurrence kept); literals, comments, quoted names and ":=" are not parameters.
    static QStringList paramNamesOf(const QString& text);

private:
    void reparse();
    void ensureParsed();
    void position();
    ResultSet run(bool wantRows);

    QString dbName_;
    QStringList sql_;
    QString parsedText_;
    bool parsed_ = false;
    QVector<Param> params_;
    bool active_ = false;
    ResultSet rs_;
    QVector<Field> fields_;
    int row_ = -1;
    bool eof_ = true;
    bool bof_ = true;
    qint64 rowsAffected_ = 0;
    Database* registeredOn_ = nullptr;
};

// Values of a statement's current row for code that may find the statement closed or without rows.

// What the two helpers below make of a column that the statement does not have, once it has a row.
enum class MissingColumn {
    Raises,  // DatabaseError, as fieldByName: the caller knows its statement, a misspelt name must not pass
    IsNull,  // Null: a statement that may have been built with other columns
};

// A column of the statement's current row (at eof still the last row); Null when there is no statement, it
// is closed or has no rows, or the value is Null. A statement without rows is not asked for its columns.
rt::Variant fieldOrNull(const Query* q, const QString& name, MissingColumn missing = MissingColumn::Raises);
// The same as a number: 0 wherever fieldOrNull gives Null.
double floatOrZero(const Query* q, const QString& name, MissingColumn missing = MissingColumn::Raises);

}  // namespace db
