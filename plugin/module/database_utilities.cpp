/*
 * Small Oracle routines and workstation-name helpers, with each database routine building, running
 * and freeing a query of its own. Binds carry the data values, while names and conditions the
 * caller supplies are joined into the SQL text. An empty result mostly becomes an empty string, a
 * null pointer or an empty Variant, while database errors pass to the caller except where a
 * routine catches them. LimparClausulaIn and InserirClausulaIn work on the same helper table,
 * whose rows are grouped by a numeric key that later statements select on.
 */
#include "database_utilities.h"

#include <database/query.h>
#include <database/types.h>
#include <runtime/text.h>
#include <QHostInfo>
#include <QStringList>
#include <limits>

namespace kv {

namespace {
const QString kDataBase = QStringLiteral("Data_Base");
const QString kDataBaseLower = QStringLiteral("data_base");

// Value of one hexadecimal digit in either case, or -1 for another character, which HexParaUnicode
// takes as the end of the text. For 'c' it gives 99 - 97 + 10 = 12.
int hexDigit(QChar c) {
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}
}  // namespace

QString HexParaUnicode(const QString& hex) {
    // Integer division also drops a lone last digit: "4100420" has 7 digits, so 3 bytes are read
    // and only "A" (41 00) comes out.
    const int n = hex.size() / 2;
    QByteArray bytes;
    bytes.reserve(n);
    for (int i = 0; i < n; ++i) {
        const int hi = hexDigit(hex.at(2 * i));
        const int lo = hexDigit(hex.at(2 * i + 1));
        if (hi < 0 || lo < 0) break;
        bytes.append(char(hi * 16 + lo));
    }
    const int chars = int(bytes.size()) / 2;
    QString out(chars, Qt::Uninitialized);
    // The low byte comes first, so 41 00 gives 0x0041. Both bytes go through uchar because a
    // signed char would extend its sign: E9 00 would give 0xFFE9 instead of 0x00E9.
    for (int i = 0; i < chars; ++i) out[i] = QChar(ushort(uchar(bytes[2 * i]) | (uchar(bytes[2 * i + 1]) << 8)));
    return out;
}

QString NomeEmpresa(double codigoEmpresa) {
    if (codigoEmpresa <= 0) return QStringLiteral("<Todas>");
    db::Query q(kDataBase);
    q.setSql(QStringLiteral("select RAZAO_SOCIAL NOME from KAVRO_FIS.EMPRESA WHERE Codigo_Empresa=:empresa"));
    q.paramByName(QStringLiteral("empresa")).setAsFloat(codigoEmpresa);
    q.open();
    if (q.isEmpty()) return QString();
    return rt::upperCase(q.fieldByName(QStringLiteral("NOME")).asString());
}

// A logo is optional to the caller, so a query error, a missing row, a null column and undecodable
// bytes all end as a null pointer. The caller must test the pointer before use and cannot tell
// these cases apart.
std::unique_ptr<QImage> LogotipoEmpresa() {
    try {
        db::Query q(kDataBase);
        q.addSql(QStringLiteral("SELECT LOGOTIPO FROM KAVRO_FIS.EMPRESA"));
        q.addSql(QStringLiteral(" WHERE CODIGO_EMPRESA = KAVRO.PKG_KAVRO.GET_EMPRESA"));
        q.open();
        if (q.isEmpty()) return nullptr;
        const auto& f = q.fieldByName(QStringLiteral("LOGOTIPO"));
        if (f.isNull()) return nullptr;
        auto image = std::make_unique<QImage>();
        if (!image->loadFromData(f.asVariant().toBytes()) || image->isNull()) return nullptr;
        return image;
    } catch (...) {
        return nullptr;
    }
}

QString UsuarioBanco() {
    db::Query q(kDataBase);
    // USER is a reserved word in Oracle, so the alias has to stay in double quotes.
    q.setSql(QStringLiteral("select user \"USER\" from dual"));
    q.open();
    return q.fieldByName(QStringLiteral("USER")).asString();
}

rt::Variant BuscarValorCampo(const QString& tabela, const QString& campo, const QString& campoChave,
                             const QString& condicaoExtra, const rt::Variant& valorChave) {
    db::Query q(kDataBaseLower);
    q.addSql(QStringLiteral("SELECT ") + campo + QStringLiteral(" FROM ") + tabela + QStringLiteral(" WHERE ") +
             campoChave + QStringLiteral(" = :1"));
    // The parentheses keep an OR inside the extra condition from widening the search past the key:
    // "A = 1 or B = 2" becomes AND (A = 1 or B = 2).
    if (!condicaoExtra.isEmpty()) q.addSql(QStringLiteral("AND (") + condicaoExtra + u')');
    // The key is bound as text whatever type the Variant holds, and when several rows match, the
    // value comes from the first one fetched.
    q.paramByName(QStringLiteral("1")).setAsString(valorChave.toString());
    q.open();
    if (q.isEmpty()) return {};
    return q.field(0).asVariant();
}

rt::Variant BuscarConfiguracao(const QString& campo) {
    db::Query q(kDataBaseLower);
    q.setSql(QStringLiteral("SELECT ") + campo + QStringLiteral(" FROM KAVRO.CONFIG_KAVRO"));
    q.open();
    if (q.isEmpty()) return {};
    q.first();
    return q.fieldByName(campo).asVariant();
}

rt::Variant EmpresaAtual() {
    db::Query q(kDataBase);
    q.setSql(QStringLiteral("select KAVRO.PKG_KAVRO.Get_Empresa EMPRESA from dual"));
    q.open();
    return rt::Variant(int(q.fieldByName(QStringLiteral("EMPRESA")).asInteger()));
}

// Each successful call uses up a number of the sequence, even if the caller then drops it. The
// name is trimmed and joined into the statement, since an identifier cannot be a bind.
double ProximoSequencial(const QString& sequencia) {
    const QString nome = rt::trim(sequencia);
    try {
        db::Query q(kDataBase);
        q.setSql(QStringLiteral("SELECT ") + nome + QStringLiteral(".NEXTVAL SEQUENCIAL FROM DUAL"));
        q.open();
        // This error never leaves the function as it is: the last handler below catches it and
        // replaces it with the message that names the sequence.
        if (q.isEmpty()) throw rt::Error(QString());
        return q.fieldByName(QStringLiteral("SEQUENCIAL")).asFloat();
    } catch (const db::ConnectionLostError&) {
        throw;  // not a missing sequence: the server is away, and the caller's work is taken again
    } catch (...) {
        throw rt::Error(QStringLiteral("Sequence ") + nome + QStringLiteral(" não existe!"));
    }
}

rt::DateTime DataServidor() {
    db::Query q(kDataBase);
    q.setSql(QStringLiteral("SELECT SYSDATE \"Data\" FROM DUAL"));
    q.open();
    return q.fieldByName(QStringLiteral("Data")).asDateTime();
}

void LimparClausulaIn(int chave) {
    db::Query q(kDataBase);
    q.setSql(QStringLiteral("DELETE KAVRO.CLAUSULA_IN WHERE CHAVE = :Chave"));
    q.paramByName(QStringLiteral("Chave")).setAsInteger(chave);
    q.execSQL();
}

// Adds one value to the list of a key, in the column that fits its type; a statement reading the
// list must look in that same column. Call LimparClausulaIn first when the list must start empty,
// as rows are only added here.
void InserirClausulaIn(int chave, const rt::Variant& valor) {
    // Stays empty for an unsupported type, which the check below turns into an error before any
    // query is made. The text also closes the column list of the INSERT, so the parenthesis
    // belongs to it.
    QString coluna;
    switch (valor.type()) {
        case rt::VarType::Int: {
            // Integers of up to 32 bits are numbers; a value that needs 64 bits is not a supported type.
            qint64 v = valor.toInt();
            // For example 2147483647 goes to NUMERO, while 2147483648 leaves the column empty and
            // raises the error.
            if (v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max())
                coluna = QStringLiteral("NUMERO ) ");
            break;
        }
        case rt::VarType::Float:
            coluna = QStringLiteral("NUMERO ) ");
            break;
        case rt::VarType::Date:
            coluna = QStringLiteral("DATA )");
            break;
        case rt::VarType::Text:
            coluna = QStringLiteral("CARACTER ) ");
            break;
        default:
            break;
    }
    if (coluna.isEmpty()) throw rt::Error(QStringLiteral("Tipo de dado inválido!"));
    db::Query q(kDataBase);
    q.addSql(QStringLiteral("INSERT INTO KAVRO.CLAUSULA_IN ( CHAVE , "));
    q.addSql(coluna);
    q.addSql(QStringLiteral("VALUES ( :CHAVE , :DADOS )"));
    q.paramByName(QStringLiteral("CHAVE")).setAsInteger(chave);
    q.paramByName(QStringLiteral("DADOS")).setAsString(valor.toString());
    q.execSQL();
}

QString NomeComputador() {
    QString name = QHostInfo::localHostName().section(u'.', 0, 0);
    return rt::upperCase(name).left(15);
}

// The client name is refused when blank, shorter than four characters, equal to one of two fixed
// texts or holding '?' or U+00FF. So "TS1" gives the computer's name and "caixa01" gives
// "CAIXA01". An accepted name is not cut to 15 characters as the computer's name is.
QString NomeEstacao() {
    const QString cliente = qEnvironmentVariable("ClientName");
    const bool usarComputador = rt::trim(cliente).isEmpty() || cliente == QStringLiteral("Console") ||
                                cliente == QStringLiteral("MS Sans Serif") || cliente.size() < 4 ||
                                cliente.contains(u'?') || cliente.contains(QChar(0x00FF));
    if (usarComputador) return NomeComputador();
    return rt::upperCase(cliente);
}

void SetarDataUtilizacaoLayout(const QString& databaseName, double idLayoutExp) {
    db::Query q(databaseName);
    q.addSql(QStringLiteral(" begin "));
    q.addSql(QStringLiteral("   kavro_ven.pkg_layout_exp.setar_data_utilizacao(:id_layout_exp); "));
    q.addSql(QStringLiteral(" end; "));
    q.paramByName(QStringLiteral("ID_LAYOUT_EXP")).setAsFloat(idLayoutExp);
    q.execSQL();
}

QString LerParametrosSessao() {
    db::Query q(kDataBaseLower);
    QStringList linhas;
    q.setSql(QStringLiteral("select * from kavro.kavro_session where name like '*BDE*%' order by n_value"));
    q.open();
    for (q.first(); !q.eof(); q.next()) {
        QString nome = q.fieldByName(QStringLiteral("name")).asString();
        // The marker is taken off the name, so a row "*BDE*LANGUAGE" with value 2 becomes the line
        // "LANGUAGE=2", the form DBSync hands to the database component.
        nome.remove(QStringLiteral("*BDE*"), Qt::CaseSensitive);
        linhas << nome + u'=' + q.fieldByName(QStringLiteral("c_value")).asString();
    }
    // The same query object runs the DELETE next, so its result is closed first. The rows must
    // have been read by then, as the delete removes the same set.
    q.close();
    q.setSql(QStringLiteral("delete kavro.kavro_session where name like '*BDE*%'"));
    q.execSQL();
    return linhas.join(QStringLiteral("\r\n"));
}

}  // namespace kv
