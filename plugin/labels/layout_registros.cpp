// Record layouts: a label described by output records and fields rather than a ZPL template. Every
// field becomes an expression of a select that wraps the layout's data query; the rows of that select
// are the label's text lines, written to a label file that then goes to the printer port or the print
// spooler. A layout with a Unicode field is sent instead as one text, straight to the port.
//
// The label file. It lives in a folder of this user's only (mode 0700: the user's runtime folder, or
// the temporary folder with the user's number in the folder's name), and is created exclusively, so
// that no other user of the workstation can read labels or have the module write through a link of
// theirs. Its name is "etiqueta_" + the box number, then the same with a time stamp while the name is
// taken; the file is deleted when the label is done. The text is written in the workstation's code
// page for label files, ISO-8859-1, one CR LF ended line per record.
#include "labels/U_EtiquetaZPL.h"
#include "labels/U_GeraEtiquetaProducao.h"
#include "labels/impressao_porta.h"
#include "labels/regras_registros.h"
#include "module/database_utilities.h"

#include <database/query.h>
#include <runtime/errors.h>
#include <runtime/numbers.h>
#include <runtime/text.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <cerrno>

namespace kv {

namespace {

// The folder of this user's label files, created when missing; raises rt::Error when it cannot be
// made or is not the user's own private folder.
QString PastaEtiquetas() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString pasta;
    if (!runtime.isEmpty() && QDir(runtime).exists())
        pasta = runtime + QStringLiteral("/KAVRO");
    else
        pasta = QDir::tempPath() + QStringLiteral("/KAVRO-") + QString::number(geteuid());
    const QByteArray caminho = QFile::encodeName(pasta);
    if (::mkdir(caminho.constData(), 0700) != 0 && errno != EEXIST)
        throw rt::Error(QStringLiteral("Não foi possível criar a pasta temporária de etiquetas \"") + pasta +
                        QStringLiteral("\": ") + QString::fromLocal8Bit(strerror(errno)));
    struct stat st {};
    if (::lstat(caminho.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        throw rt::Error(QStringLiteral("A pasta temporária de etiquetas \"") + pasta +
                        QStringLiteral("\" não pertence a este usuário. Por favor verifique."));
    if ((st.st_mode & 077) != 0 && ::chmod(caminho.constData(), 0700) != 0)
        throw rt::Error(QStringLiteral("A pasta temporária de etiquetas \"") + pasta +
                        QStringLiteral("\" não pôde ser protegida: ") + QString::fromLocal8Bit(strerror(errno)));
    return pasta;
}

// The label file of one call: created exclusively, closed and deleted when the call ends.
class ArquivoEtiqueta {
public:
    ~ArquivoEtiqueta() { Remover(); }

    // Creates the file for `numeroCaixa` in `pasta`; false when every name the rule allows is taken.
    bool Criar(const QString& pasta, const QString& numeroCaixa) {
        nome_ = CriarArquivoEtiqueta(
            pasta, numeroCaixa, [] { return rt::now(); },
            [this](const QString& nome) {
                const int fd = ::open(QFile::encodeName(nome).constData(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
                if (fd < 0) return false;
                fd_ = fd;
                return true;
            });
        return !nome_.isEmpty();
    }
    const QString& Nome() const { return nome_; }

    void Escrever(const QByteArray& dados) {
        qsizetype feito = 0;
        while (feito < dados.size()) {
            const ssize_t n = ::write(fd_, dados.constData() + feito, static_cast<size_t>(dados.size() - feito));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
                throw rt::Error(QStringLiteral("Problemas ao gravar o arquivo de impressão \"") + nome_ +
                                QStringLiteral("\": ") + QString::fromLocal8Bit(strerror(errno)));
            feito += n;
        }
    }
    void Fechar() {
        if (fd_ >= 0) {
            const bool ok = ::close(fd_) == 0;
            fd_ = -1;
            if (!ok)
                throw rt::Error(QStringLiteral("Problemas ao gravar o arquivo de impressão \"") + nome_ +
                                QStringLiteral("\": ") + QString::fromLocal8Bit(strerror(errno)));
        }
    }
    void Remover() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (!nome_.isEmpty()) QFile::remove(nome_);
        nome_.clear();
    }

private:
    QString nome_;
    int fd_ = -1;
};

// The rows of the final query as the label's text: lines in the label file, or in Unicode mode one text
// of every value, sent to the port. The layout's text is code and the columns' values are data, so a
// value with printer commands in it (a description typed in the ERP, a damaged reading) prints as text.
void EscreverTexto(db::Query& final, const QVector<OrigemCampoLayout>& origens, ArquivoEtiqueta& arquivo, bool unicode,
                   const QString& porta) {
    const QStringList colunas = final.fieldNames();
    QVector<TTrechoZPL> trechos;
    for (final.first(); !final.eof(); final.next()) {
        QVector<rt::Variant> valores;
        valores.reserve(final.fieldCount());
        for (int i = 0; i < final.fieldCount(); ++i) valores << final.field(i).asVariant();
        if (unicode)
            AcrescentarTextoUnicodeDoRegistro(trechos, colunas, valores, origens, HexParaUnicode);
        else
            AcrescentarLinhasDoRegistro(trechos, colunas, valores, origens);
    }
    const QString texto = MontarTextoZPL(trechos);
    if (!unicode) arquivo.Escrever(texto.toLatin1());
    arquivo.Fechar();
    if (unicode) EnviarTextoImpressora(texto, porta, true);
}

}  // namespace

bool TGeraEtiquetaTesteira::ImprimirEtiquetaRegistros(db::Query& layout, double idLayout) {
    bool resultado = false;
    ArquivoEtiqueta arquivo;
    const QString sqlDados = rt::trim(etiqueta.sqlFixaImpressao).isEmpty()
                                 ? layout.fieldByName(QStringLiteral("SQL")).asString()
                                 : etiqueta.sqlFixaImpressao;
    try {
        // 1. The label file and the layout's state.
        if (!arquivo.Criar(PastaEtiquetas(), etiqueta.numeroCaixa))
            throw rt::Error(QStringLiteral("Não foi possível criar o arquivo de impressão da caixa ") +
                            etiqueta.numeroCaixa + QStringLiteral(": todos os nomes permitidos já existem."));
        if (layout.fieldByName(QStringLiteral("ATIVO")).asFloat() == 0) {
            const QString inativo = QStringLiteral("O Layout Informado(") + rt::floatToStr(idLayout) +
                                    QStringLiteral(") encontra-se inativo! Por favor, verifique!");
            Mensagem(inativo, 20);
            throw rt::Error(inativo);
        }

        // 2. The data query with the request's values, and the select of the fields over it.
        db::Query dados(dataBaseNameThread);
        dados.setSql(sqlDados);
        {
            TParametrosEtiquetaList lista;
            QStringList nomes;
            for (const db::Param& p : dados.params()) nomes << p.name();
            PreencherParametros(lista, nomes, true);
            for (db::Param& p : dados.params())
                if (const PParametrosEtiqueta e = lista.GetParam(p.name())) p.setValue(e->tipoDados, e->valor);
        }
        dados.open();

        db::Query campos(dataBaseNameThread);
        campos.addSql(
            QStringLiteral("SELECT r.ordem ordem_registro, l.ID_LAYOUT_EXP_CAMPO, l.ID_LAYOUT_EXP_REGISTRO,"));
        campos.addSql(QStringLiteral("       l.ORDEM, l.TIPO, l.FORMATO, l.TAMANHO, l.CONTEUDO, l.NOME,"));
        campos.addSql(QStringLiteral("       l.ELIMINA_ESPACO_VAZIO, r.FIXO"));
        campos.addSql(QStringLiteral("  FROM KAVRO_VEN.LAYOUT_EXP_CAMPO l, kavro_ven.layout_exp_registro r"));
        campos.addSql(QStringLiteral(" WHERE l.id_layout_exp_registro = r.id_layout_exp_registro"));
        campos.addSql(QStringLiteral("   AND r.id_layout_exp = :id_layout_exp"));
        campos.addSql(QStringLiteral(" ORDER BY r.ordem, l.ordem"));
        campos.paramByName(QStringLiteral("id_layout_exp")).setAsFloat(idLayout);
        campos.open();
        QString lista;
        QVector<OrigemCampoLayout> origens;  // of each expression of the list, in order
        for (campos.first(); !campos.eof(); campos.next()) {
            // MontarCampoLayout
            TCampoLayout c;
            c.ordemRegistro = campos.fieldByName(QStringLiteral("ORDEM_REGISTRO")).asString();
            c.tipo = campos.fieldByName(QStringLiteral("TIPO")).asString();
            c.formato = campos.fieldByName(QStringLiteral("FORMATO")).asString();
            c.tamanho = campos.fieldByName(QStringLiteral("TAMANHO")).asString();
            c.conteudo = campos.fieldByName(QStringLiteral("CONTEUDO")).asString();
            c.fixo = campos.fieldByName(QStringLiteral("FIXO")).asFloat() == 1;
            c.eliminaEspacoVazio = campos.fieldByName(QStringLiteral("ELIMINA_ESPACO_VAZIO")).asFloat() == 1;
            if (CampoUnicode(c.tipo)) Impressaodll = true;
            const bool daColuna = c.tipo == QLatin1String("V") || CampoUnicode(c.tipo);
            const db::FieldType tipoColuna =
                daColuna ? dados.fieldByName(c.conteudo).dataType() : db::FieldType::Unknown;
            const QString expressao = ExpressaoCampoLayout(c, TipoDoCampo(c.tipo, tipoColuna));
            if (!rt::trim(expressao).isEmpty()) origens << OrigemDoCampo(c);
            AcrescentarExpressao(lista, expressao);
        }

        db::Query final(dataBaseNameThread);
        final.setSql(SqlFinalRegistros(lista, sqlDados));
        for (const db::Param& p : dados.params())
            if (db::Param* f = final.findParam(p.name())) f->setValue(p.dataType(), p.value());
        final.open();

        if (final.isEmpty()) {
            // Nothing to print: the operator is told with what the query was asked, and nothing is sent.
            QString texto = QStringLiteral("Etiqueta não impressa, faça a pesagem novamente.Layout (") +
                            rt::floatToStr(idLayout) + QStringLiteral(") ! Parametros: ");
            for (const db::Param& p : dados.params())
                texto += p.name() + QStringLiteral(" = ") + p.value().toString() + QLatin1Char('\r');
            texto += QStringLiteral("Total parametros: ") + QString::number(dados.params().size());
            mensagemSincronizada = texto;
            tamanhoFonteMsg = 20;
            disparaSomErro = true;
            CancelarEtiqueta(QStringLiteral("02-") + texto);
            MostrarMensagem();
        } else {
            // 3. The label's text.
            EscreverTexto(final, origens, arquivo, Impressaodll, etiqueta.portaImpressora);
            resultado = true;
        }
    } catch (const std::exception& e) {
        // 4. Any failure of the above: the operator is told which layout failed and why.
        const QString texto = QStringLiteral("Erro ao Imprimir Etiqueta. Verifique Lay-Out de Impressão !\r") +
                              layout.fieldByName(QStringLiteral("ID_LAYOUT_EXP")).asString() + QStringLiteral(" - ") +
                              layout.fieldByName(QStringLiteral("DESCRICAO")).asString() + QStringLiteral("!\r\r") +
                              QString::fromUtf8(e.what());
        Mensagem(texto, 9);
        CancelarEtiqueta(QStringLiteral("03-") + texto);
        resultado = false;
    }

    // 5. Print and clean up, whatever happened above.
    if (idLayout != 0) SetarDataUtilizacaoLayout(dataBaseNameThread, idLayout);
    if (resultado && !Impressaodll) {
        const int r = etiqueta.usaSpoolImpressora ? ImprimirSpool(arquivo.Nome(), QString())
                                                  : ImprimirPorta(arquivo.Nome(), etiqueta.portaImpressora);
        if (r != 0) {
            CancelarEtiqueta(QStringLiteral("04-Falha na impressão"));
            resultado = false;
        }
    }
    arquivo.Remover();
    Impressaodll = false;
    etiquetaImpressa = resultado;
    return resultado;
}

}  // namespace kv
