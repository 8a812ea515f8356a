/*
 * Builds and edits the statement of a lookup dialog as a list of lines, and supplies the pieces of
 * its word condition. EmbrulharSql sets up the two markers, with WHERE before ORDER BY, and the
 * two Substituir functions rely on that order to replace one part without touching the other.
 * ExpressaoColuna, PalavraNaCaixa and Predicado give the column, the word and the comparison. The
 * typed word stays out of the text and travels as a value to bind.
 */
#include "pesquisa_sql.h"

#include <runtime/errors.h>

namespace kv {

// Each marker must stay alone on its list entry, because it is found by comparing whole entries.
// As SQL comments, the markers may remain in the statement that runs.
const QString kMarcadorWhere = QStringLiteral("/* Clausula WHERE */");
const QString kMarcadorOrderBy = QStringLiteral("/* Clausula ORDER BY */");
const QString kParametroPalavra = QStringLiteral("PALAVRA_PESQUISA");

// Doubling the inner quotes keeps the name from ending early: a"b becomes "a""b".
QString NomeColunaCitado(const QString& nome) {
    QString n = nome;
    n.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

QStringList EmbrulharSql(const QString& sql, bool formaRelatorio) {
    return {formaRelatorio ? QStringLiteral("SELECT T.*  FROM (") : QStringLiteral("SELECT * FROM ("), sql,
            formaRelatorio ? QStringLiteral(") T ") : QStringLiteral(")"), kMarcadorWhere, kMarcadorOrderBy};
}

namespace {

// The dialog's own markers come after the caller's statement: the last ones are ours.
int marcador(const QStringList& sql, const QString& m) { return int(sql.lastIndexOf(m)); }

}  // namespace

// Can be repeated, because the old lines go with the old marker. After EmbrulharSql the markers
// are at 3 and 4; one condition goes in at 4 and moves ORDER BY to 5, and the next call erases 3
// and 4 before inserting again.
void SubstituirWhere(QStringList& sql, const QStringList& linhas) {
    const int inicio = marcador(sql, kMarcadorWhere);
    int fim = marcador(sql, kMarcadorOrderBy);
    // A missing ORDER BY marker gives -1 for fim, so the second test catches that case too.
    if (inicio < 0 || fim < inicio)
        throw rt::Error(QStringLiteral("Instrução da pesquisa sem a marca da cláusula WHERE."));
    sql.erase(sql.begin() + inicio, sql.begin() + fim);
    sql.insert(inicio, kMarcadorWhere);
    for (int i = 0; i < linhas.size(); ++i) sql.insert(inicio + 1 + i, linhas.at(i));
}

// Drops everything after the marker, so the ORDER BY part has to remain the last one in the list.
// The WHERE lines before it are kept.
void SubstituirOrderBy(QStringList& sql, const QStringList& linhas) {
    const int inicio = marcador(sql, kMarcadorOrderBy);
    if (inicio < 0) throw rt::Error(QStringLiteral("Instrução da pesquisa sem a marca da cláusula ORDER BY."));
    sql.erase(sql.begin() + inicio, sql.end());
    sql << kMarcadorOrderBy << linhas;
}

const QStringList& OperadoresPesquisa2() {
    static const QStringList l{QStringLiteral("Contendo"), QStringLiteral("Iniciado"), QStringLiteral("Finalizado"),
                               QStringLiteral("="),        QStringLiteral("<"),        QStringLiteral("<="),
                               QStringLiteral(">"),        QStringLiteral(">="),       QStringLiteral("<>")};
    return l;
}

const QStringList& OperadoresPesquisa5() {
    static const QStringList l{QStringLiteral("Iniciado"), QStringLiteral("Finalizado"), QStringLiteral("Contendo"),
                               QStringLiteral("="),        QStringLiteral("<"),          QStringLiteral("<="),
                               QStringLiteral(">"),        QStringLiteral(">="),         QStringLiteral("<>")};
    return l;
}

// Where the percent sign goes decides the match: for AB, "Contendo" binds %AB%, "Iniciado" AB% and
// "Finalizado" %AB. The other operators bind the word unchanged.
TPredicado Predicado(const QString& operador, const QString& valor) {
    const QString p = QLatin1Char(':') + kParametroPalavra;
    if (operador == QLatin1String("Contendo"))
        return {QStringLiteral("LIKE ") + p, QLatin1Char('%') + valor + QLatin1Char('%')};
    if (operador == QLatin1String("Iniciado")) return {QStringLiteral("LIKE ") + p, valor + QLatin1Char('%')};
    if (operador == QLatin1String("Finalizado")) return {QStringLiteral("LIKE ") + p, QLatin1Char('%') + valor};
    // Only the comparisons of the lists reach the statement's text.
    if (!OperadoresPesquisa2().contains(operador))
        throw rt::Error(QStringLiteral("Operador de pesquisa desconhecido: \"%1\".").arg(operador));
    return {operador + QLatin1Char(' ') + p, valor};
}

QString ExpressaoColuna(const QString& coluna, TCaixaPesquisa caixa) {
    const QString c = NomeColunaCitado(coluna);
    switch (caixa) {
        case TCaixaPesquisa::Maiusculas:
            return QStringLiteral("Upper(") + c + QLatin1Char(')');
        case TCaixaPesquisa::Minusculas:
            return QStringLiteral("Lower(") + c + QLatin1Char(')');
        case TCaixaPesquisa::Identico:
            break;
    }
    return c;
}

// Must be given the same case as ExpressaoColuna; an upper-cased column compared with a lower-case
// word would find nothing.
QString PalavraNaCaixa(const QString& palavra, TCaixaPesquisa caixa) {
    switch (caixa) {
        case TCaixaPesquisa::Maiusculas:
            return palavra.toUpper();
        case TCaixaPesquisa::Minusculas:
            return palavra.toLower();
        case TCaixaPesquisa::Identico:
            break;
    }
    return palavra;
}

}  // namespace kv
