#pragma once
// The rules of record layouts, without database or window: a record layout describes a label as
// output lines (records) made of fields; each field becomes one expression of a select that wraps the
// layout's data query, and the columns of that select become the label's text lines.
//
// Contract:
//  - ExpressaoCampoLayout gives the expression of one field, or an empty text when the field's column
//    is of a kind that cannot be printed (the field is then left out of its line).
//  - Every text taken from the layout and written into the statement is quoted: constants and masks as
//    SQL literals (a quote doubled), column names as identifiers (a double quote doubled), so no
//    layout text can change the statement beyond its own value.
//  - The label's text is ZPL: the layout's constants are its code, the values of data columns its data
//    (see OrigemCampoLayout), so a value never becomes a printer command.
//  - Lines are told apart by the column name up to its first "_" (the result set names repeated aliases
//    X1, X1_1, X1_2 ...): consecutive columns with the same key form one line.
#include "labels/regras_etiqueta.h"

#include <database/types.h>
#include <runtime/datetime.h>
#include <runtime/variant.h>

#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

namespace kv {

// What a field prints: its constant text, or the value of a data column of one of three kinds.
enum class TipoCampoLayout { Constante, Numero, Data, Texto, Nenhum };

// One row of the field query (a field with its record's order and fixed flag).
struct TCampoLayout {
    QString ordemRegistro;            // the record's order as text (the alias is "X" + this)
    QString tipo;                     // "V" column value, "U" column value in hexadecimal UTF-16, else constant
    QString formato;                  // Oracle format mask of numbers and dates
    QString tamanho;                  // width of a fixed field, as text
    QString conteudo;                 // the constant, or the name of the data column
    bool fixo = false;                // the record has fixed-width fields
    bool eliminaEspacoVazio = false;  // trims instead of padding
};

// The kind of a field: a constant for any type other than "V" and "U", else the kind of its data
// column's type (Nenhum for a type that is neither a number, a date nor a text).
TipoCampoLayout TipoDoCampo(const QString& tipo, db::FieldType tipoColuna);

// "UNICODE" for a "U" field: its alias gets this suffix and its values are decoded before printing.
bool CampoUnicode(const QString& tipo);
QString AliasCampoLayout(const TCampoLayout& campo);

// The field's select expression, with its alias; empty for a field of kind Nenhum.
QString ExpressaoCampoLayout(const TCampoLayout& campo, TipoCampoLayout tipo);

// Appends a non-blank expression to the select list ("SELECT " before the first, ", " and a carriage
// return before the next ones).
void AcrescentarExpressao(QString& lista, const QString& expressao);

// The final statement: the select list over the data query, or one empty line per row when no field
// gave an expression.
QString SqlFinalRegistros(const QString& lista, const QString& sqlDados);

// Quoting of layout texts written into a statement.
QString LiteralSql(const QString& texto);
QString IdentificadorSql(const QString& nome);

// The line a result column belongs to (its name up to the first "_").
QString ChaveLinha(const QString& nomeColuna);

// Where a field's text comes from. The layout's own text (its constants) is the label's code; a value of
// a data column is data, written into the label as a ZPL template's values are (MontarTextoZPL), unless
// the column's name begins with ZPL_ (a layout whose query builds part of the label on purpose).
enum class OrigemCampoLayout { Layout, Coluna, ColunaZPL };
OrigemCampoLayout OrigemDoCampo(const TCampoLayout& campo);

// The pieces of one result row (plain mode): the values of consecutive columns of one line joined, each
// line trimmed and ended by CR LF. `origens` gives each column's origin, in the order of the select list
// (a column without one, the NULL LINHA of a layout without fields, is data).
void AcrescentarLinhasDoRegistro(QVector<TTrechoZPL>& trechos, const QStringList& colunas,
                                 const QVector<rt::Variant>& valores, const QVector<OrigemCampoLayout>& origens);

// The pieces of one result row in Unicode mode: every value, no line breaks; values of "UNICODE" columns
// decoded from hexadecimal UTF-16 by `decodificar`.
void AcrescentarTextoUnicodeDoRegistro(QVector<TTrechoZPL>& trechos, const QStringList& colunas,
                                       const QVector<rt::Variant>& valores, const QVector<OrigemCampoLayout>& origens,
                                       const std::function<QString(const QString&)>& decodificar);

// The time stamp of a label file name that is taken already: "DDMMYY_HH_NN_SS".
QString CarimboArquivoEtiqueta(rt::DateTime agora);

// The box number as a part of a file name: letters, digits, "-", "_" and "." stay, anything else
// (a path separator above all) becomes "_".
QString NumeroCaixaParaArquivo(const QString& numeroCaixa);

// The label file's name in `pasta`: "etiqueta_" + box number; while `criar` finds the name taken, the
// name with the time stamp of `agora()` (at most eleven tries). `criar` creates the file exclusively and
// says whether it did; an empty result means every name was taken.
QString CriarArquivoEtiqueta(const QString& pasta, const QString& numeroCaixa,
                             const std::function<rt::DateTime()>& agora,
                             const std::function<bool(const QString&)>& criar);

}  // namespace kv
