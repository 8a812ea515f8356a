#pragma once
// Statement handling shared by the lookup dialogs: the caller's statement is wrapped as a sub-query with
// two marker lines, behind which each dialog finds again the WHERE and ORDER BY parts it writes itself.
// Whatever the user types reaches the statement as a bound parameter, and a column name taken from a
// result reaches it as a quoted identifier, so neither can change what the statement does.
#include <QString>
#include <QStringList>

namespace kv {

extern const QString kMarcadorWhere;    // "/* Clausula WHERE */"
extern const QString kMarcadorOrderBy;  // "/* Clausula ORDER BY */"
// Name of the parameter that carries the typed word in the dialogs' own condition.
extern const QString kParametroPalavra;

// A column name as a quoted identifier: in double quotes, a double quote inside it doubled.
QString NomeColunaCitado(const QString& nome);

// The caller's statement wrapped, one line each: head, statement, tail, WHERE marker, ORDER BY marker.
// The report form names the sub-query T.
QStringList EmbrulharSql(const QString& sql, bool formaRelatorio);

// Replaces everything from the WHERE marker up to the ORDER BY marker by the marker and `linhas`.
void SubstituirWhere(QStringList& sql, const QStringList& linhas);
// Replaces everything from the ORDER BY marker to the end by the marker and `linhas`.
void SubstituirOrderBy(QStringList& sql, const QStringList& linhas);

// How the typed word is compared: the lists of the operator boxes.
const QStringList& OperadoresPesquisa2();  // "Contendo", "Iniciado", "Finalizado", "=", ...
const QStringList& OperadoresPesquisa5();  // "Iniciado", "Finalizado", "Contendo", "=", ...

// The condition for one operator: the text after the column expression, with the word as the parameter
// kParametroPalavra, and the value to bind to it. An operator outside the lists raises rt::Error.
struct TPredicado {
    QString condicao;
    QString valor;
};
TPredicado Predicado(const QString& operador, const QString& valor);

// Letter case of the comparison: the case buttons.
enum class TCaixaPesquisa { Maiusculas, Minusculas, Identico };
// The column expression of the condition and the word as it is compared.
QString ExpressaoColuna(const QString& coluna, TCaixaPesquisa caixa);
QString PalavraNaCaixa(const QString& palavra, TCaixaPesquisa caixa);

}  // namespace kv
