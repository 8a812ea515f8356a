// Record layouts without database or window: field expressions, the wrapping statement, the label's
// text lines and the label file's name (see the header for the contract).
#include "labels/regras_registros.h"

#include <runtime/text.h>

namespace kv {

namespace {

// Decimal comma and dot grouping, whatever the server session's settings.
const QString kNls = QStringLiteral("'NLS_NUMERIC_CHARACTERS='',.'''");

// Bounds the stamped names tried after the plain one, so CriarArquivoEtiqueta calls criar at most
// 12 times.
constexpr int kTentativasComCarimbo = 11;

}  // namespace

// The layout's type letter is tested first, in exact case: anything but "V" or "U" is a constant
// whatever the column's type, so tipoColuna matters only for fields read from the data query.
TipoCampoLayout TipoDoCampo(const QString& tipo, db::FieldType tipoColuna) {
    if (tipo != QLatin1String("V") && tipo != QLatin1String("U")) return TipoCampoLayout::Constante;
    switch (tipoColuna) {
        case db::FieldType::Integer:
        case db::FieldType::Float:
            return TipoCampoLayout::Numero;
        case db::FieldType::DateTime:
            return TipoCampoLayout::Data;
        case db::FieldType::String:
        case db::FieldType::Memo:
            return TipoCampoLayout::Texto;
        // These columns have no text form here. Nenhum makes ExpressaoCampoLayout return an empty
        // string, which AcrescentarExpressao then leaves out of the select list.
        case db::FieldType::Blob:
        case db::FieldType::Unknown:
            break;
    }
    return TipoCampoLayout::Nenhum;
}

bool CampoUnicode(const QString& tipo) { return tipo == QLatin1String("U"); }

// The alias carries information to the later steps: ChaveLinha reads the line key from it, and the
// UNICODE ending tells AcrescentarTextoUnicodeDoRegistro to decode the value. An ordemRegistro of
// 3 gives X3, or X3UNICODE for type "U".
QString AliasCampoLayout(const TCampoLayout& campo) {
    return QStringLiteral("X") + campo.ordemRegistro +
           (CampoUnicode(campo.tipo) ? QStringLiteral("UNICODE") : QString());
}

// Doubling the inner quotes keeps the text inside one literal: D'OR becomes 'D''OR'.
QString LiteralSql(const QString& texto) {
    QString r = texto;
    r.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + r + QLatin1Char('\'');
}

// A quoted name is case-sensitive in Oracle, so conteudo must match the column name of the data
// query letter by letter.
QString IdentificadorSql(const QString& nome) {
    QString r = nome;
    r.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + r + QLatin1Char('"');
}

// Values that may hold free text go in through a single arg call with the others, so a "%2" inside
// a constant or a format is not taken for a placeholder and replaced in turn.
QString ExpressaoCampoLayout(const TCampoLayout& campo, TipoCampoLayout tipo) {
    const QString a = AliasCampoLayout(campo);
    const QString t = campo.tamanho;
    const QString f = LiteralSql(campo.formato);
    const QString c = IdentificadorSql(campo.conteudo);
    // The four forms of each kind: fixed and padded, fixed and trimmed, free, free and trimmed.
    auto formas = [&](const QString& padded, const QString& trimmed, const QString& livre,
                      const QString& livreTrimmed) {
        // tamanho counts only for a fixed field that keeps its blanks; eliminaEspacoVazio wins
        // over the padding.
        if (campo.fixo) return campo.eliminaEspacoVazio ? trimmed : padded;
        return campo.eliminaEspacoVazio ? livreTrimmed : livre;
    };
    QString e;
    switch (tipo) {
        case TipoCampoLayout::Constante: {
            // RPAD cuts as well as pads: 'ABCDEF' with size 4 gives ABCD, and 'AB' gives AB
            // followed by two blanks.
            const QString q = LiteralSql(campo.conteudo);
            e = formas(QStringLiteral(" RPAD(%1, %2)").arg(q, t), QStringLiteral(" TRIM(%1)").arg(q), q,
                       QStringLiteral(" TRIM(%1)").arg(q));
            break;
        }
        case TipoCampoLayout::Numero: {
            // TO_CHAR puts blanks in front of a number for the sign and unused digits, so the
            // padded form trims before padding. With format 990D00 and size 8, 12.5 becomes
            // "12,50" plus three blanks.
            const QString n = QStringLiteral("TO_CHAR(%1, %2, %3)").arg(c, f, kNls);
            e = formas(QStringLiteral(" RPAD(TRIM(%1), %2)").arg(n, t), QStringLiteral(" TRIM(%1)").arg(n),
                       QLatin1Char(' ') + n, QStringLiteral(" TRIM( %1)").arg(n));
            break;
        }
        case TipoCampoLayout::Data: {
            const QString d = QStringLiteral("TO_CHAR(%1 , %2)").arg(c, f);
            e = formas(QStringLiteral(" RPAD(%1, %2)").arg(d, t), QStringLiteral(" TRIM(%1)").arg(d),
                       QLatin1Char(' ') + d, QStringLiteral(" TRIM( %1)").arg(d));
            break;
        }
        case TipoCampoLayout::Texto:
            e = formas(QStringLiteral(" RPAD(%1, %2)").arg(c, t), QStringLiteral(" TRIM(%1)").arg(c),
                       QLatin1Char(' ') + c, QStringLiteral(" TRIM(%1)").arg(c));
            break;
        case TipoCampoLayout::Nenhum:
            return QString();
    }
    return e + QStringLiteral(" AS ") + a;
}

// The first expression accepted brings the SELECT with it, so an empty list means that no field
// produced an expression; SqlFinalRegistros relies on that.
void AcrescentarExpressao(QString& lista, const QString& expressao) {
    if (rt::trim(expressao).isEmpty()) return;
    if (lista.isEmpty())
        lista = QStringLiteral("SELECT ") + expressao;
    else
        lista += QStringLiteral(", \r") + expressao;
}

QString SqlFinalRegistros(const QString& lista, const QString& sqlDados) {
    // Without fields the statement still has to be valid and return one row per data row, hence
    // the null column. sqlDados becomes a subquery in both forms, so it must be a bare select with
    // no closing semicolon.
    if (lista.isEmpty()) return QStringLiteral("SELECT NULL LINHA FROM (") + sqlDados + QLatin1Char(')');
    return lista + QStringLiteral("   FROM (") + sqlDados + QLatin1Char(')');
}

// Columns that share the text before the first underscore belong to one label line: X1_1 and X1_2
// both give X1. A name without an underscore is its own key.
QString ChaveLinha(const QString& nomeColuna) {
    const int i = nomeColuna.indexOf(QLatin1Char('_'));
    return i < 0 ? nomeColuna : nomeColuna.left(i);
}

// Decides whether a field's text later counts as ZPL code or as data. Constants are the layout's
// own text; a "V" or "U" field is code only when its column name begins with ZPL_, in any letter
// case.
OrigemCampoLayout OrigemDoCampo(const TCampoLayout& campo) {
    if (campo.tipo != QLatin1String("V") && !CampoUnicode(campo.tipo)) return OrigemCampoLayout::Layout;
    return campo.conteudo.startsWith(kPrefixoColunaZPL, Qt::CaseInsensitive) ? OrigemCampoLayout::ColunaZPL
                                                                             : OrigemCampoLayout::Coluna;
}

namespace {

TTrechoZPL::Tipo TipoDoTrecho(const QVector<OrigemCampoLayout>& origens, int coluna) {
    // A column with no recorded origin is treated as data, so its prefixes are escaped or dropped
    // rather than sent as commands.
    if (coluna >= origens.size()) return TTrechoZPL::Dado;
    switch (origens.at(coluna)) {
        case OrigemCampoLayout::Layout:
            return TTrechoZPL::Codigo;
        case OrigemCampoLayout::ColunaZPL:
            return TTrechoZPL::CodigoDaConsulta;
        case OrigemCampoLayout::Coluna:
            break;
    }
    return TTrechoZPL::Dado;
}

bool Branco(QChar c) { return c.unicode() <= 32; }

// The line's pieces without the characters of code 32 or less at its two ends (the runtime's trim, over
// pieces).
void AparaLinha(QVector<TTrechoZPL>& linha) {
    // A piece that is blank throughout is removed and the trim goes on into the next one: "  ", "
    // AB", "C " ends as "AB", "C". Blanks between two non-blank pieces stay.
    while (!linha.isEmpty()) {
        QString& t = linha.first().texto;
        qsizetype i = 0;
        while (i < t.size() && Branco(t.at(i))) ++i;
        t.remove(0, i);
        if (!t.isEmpty()) break;
        linha.removeFirst();
    }
    while (!linha.isEmpty()) {
        QString& t = linha.last().texto;
        qsizetype n = t.size();
        while (n > 0 && Branco(t.at(n - 1))) --n;
        t.truncate(n);
        if (!t.isEmpty()) break;
        linha.removeLast();
    }
}

}  // namespace

// Only neighbouring columns are compared, so the columns of one line must stand together in the
// query; a key that comes back later starts a new line. The pieces are appended to trechos, which
// can gather several records before MontarTextoZPL joins them.
void AcrescentarLinhasDoRegistro(QVector<TTrechoZPL>& trechos, const QStringList& colunas,
                                 const QVector<rt::Variant>& valores, const QVector<OrigemCampoLayout>& origens) {
    QVector<TTrechoZPL> linha;
    for (int i = 0; i < colunas.size(); ++i) {
        // A column without a value still adds an empty piece, so the line grouping follows the
        // column names alone.
        linha.push_back({i < valores.size() ? valores.at(i).toString() : QString(), TipoDoTrecho(origens, i)});
        const bool fimDaLinha = i + 1 == colunas.size() || ChaveLinha(colunas.at(i + 1)) != ChaveLinha(colunas.at(i));
        if (fimDaLinha) {
            AparaLinha(linha);
            trechos += linha;
            // The break is added even when trimming left nothing, so a blank line keeps its place
            // in the label.
            trechos.push_back({QStringLiteral("\r\n"), TTrechoZPL::Codigo});
            linha.clear();
        }
    }
}

// Unlike AcrescentarLinhasDoRegistro, this adds no line breaks and trims nothing, and it stops at
// the shorter of the two lists. A decoded value keeps the origin of its column, so decoding does
// not turn data into code.
void AcrescentarTextoUnicodeDoRegistro(QVector<TTrechoZPL>& trechos, const QStringList& colunas,
                                       const QVector<rt::Variant>& valores, const QVector<OrigemCampoLayout>& origens,
                                       const std::function<QString(const QString&)>& decodificar) {
    for (int i = 0; i < colunas.size() && i < valores.size(); ++i) {
        const QString v = valores.at(i).toString();
        trechos.push_back({ChaveLinha(colunas.at(i)).endsWith(QLatin1String("UNICODE")) ? decodificar(v) : v,
                           TipoDoTrecho(origens, i)});
    }
}

// 5 March 2024 at 14:07:09 gives 050324_14_07_09. Milliseconds are dropped, so two calls within
// one second return the same stamp.
QString CarimboArquivoEtiqueta(rt::DateTime agora) {
    int ano = 0, mes = 0, dia = 0, hora = 0, minuto = 0, segundo = 0, ms = 0;
    rt::decodeDate(agora, ano, mes, dia);
    rt::decodeTime(agora, hora, minuto, segundo, ms);
    return QString::asprintf("%02d%02d%02d_%02d_%02d_%02d", dia, mes, ano % 100, hora, minuto, segundo);
}

// Each other character becomes one underscore, so the length is kept and no path separator gets
// into the file name: "12/3 A" gives "12_3_A". Different numbers can therefore end up with the
// same name.
QString NumeroCaixaParaArquivo(const QString& numeroCaixa) {
    QString r = numeroCaixa;
    for (QChar& ch : r) {
        const bool permitido = (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) ||
                               (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z')) ||
                               (ch >= QLatin1Char('a') && ch <= QLatin1Char('z')) || ch == QLatin1Char('-') ||
                               ch == QLatin1Char('_') || ch == QLatin1Char('.');
        if (!permitido) ch = QLatin1Char('_');
    }
    return r;
}

// The outcome of criar alone decides whether a name is taken, with no separate existence check
// before it. An empty result means that every attempt failed, and the caller has to test for it.
QString CriarArquivoEtiqueta(const QString& pasta, const QString& numeroCaixa,
                             const std::function<rt::DateTime()>& agora,
                             const std::function<bool(const QString&)>& criar) {
    QString base = pasta;
    if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    base += QStringLiteral("etiqueta_") + NumeroCaixaParaArquivo(numeroCaixa);
    if (criar(base)) return base;
    for (int i = 0; i < kTentativasComCarimbo; ++i) {
        // The clock is read again on each attempt, because the name changes only when the second
        // does. The stamp follows the number directly: etiqueta_123 becomes
        // etiqueta_123050324_14_07_09.
        const QString nome = base + CarimboArquivoEtiqueta(agora());
        if (criar(nome)) return nome;
    }
    return QString();
}

}  // namespace kv
