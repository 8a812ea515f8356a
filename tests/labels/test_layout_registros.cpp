// Record layouts on the demo plant: the label's text lines as they reach the printer through a real print
// service (a CUPS scheduler of the test's own whose raw queue hands each job to a loopback listener, so
// the label file arrives byte for byte) or the printer port (a file), every failure with the message the
// operator sees and the cancellation it leaves (the box lot of the request undone, its reason recorded),
// and the label file's private folder.
#include "autocloser.h"
#include "module_fixture.h"
#include "qstring_printer.h"
#include "servidor_cups.h"

#include <labels/U_GeraEtiquetaProducao.h>

#include <sys/stat.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <vector>

namespace kvtest {
namespace {

// Each test writes its layout into the database, registers a box lot, runs one label request to
// its end with the operator's answers automated, and then compares three things: the bytes that
// came out, the messages shown and the cancellation row. The scheduler and the runtime folder are
// shared by the whole suite, while the listener, the port file and the captured data belong to one
// test. A request has to be built after the layout it names, and the results are valid only until
// the next run overwrites them.
ServidorCups* servidor = nullptr;
QTemporaryDir* runtime = nullptr;  // the user's runtime folder during the tests

// One field row of a record. "C" prints `conteudo` itself, "V" prints the data column that
// `conteudo` names, and "U" names a column holding hexadecimal UTF-16. A zero `tamanho` cannot be
// stored as zero, because it stands for NULL here.
struct Campo {
    const char* tipo;
    const char* formato;  // null: NULL
    int tamanho;          // 0: NULL
    const char* conteudo;
    int elimina = 0;
};
// A record yields one text line for each data row. With `fixo` 1 a field is filled with blanks up
// to its `tamanho`, though blanks at the end of the line are not expected in the output.
struct Registro {
    int fixo;
    std::vector<Campo> campos;
};

constexpr double kLote = 9001;  // the box lot each request undoes when its label fails

class LayoutRegistros : public ModuleFixture {
protected:
    // The runtime folder is created and exported before the scheduler starts, so whatever reads
    // the variable afterwards, in this process or in one that inherits its environment, finds the
    // test's folder and not the real user's.
    static void SetUpTestSuite() {
        runtime = new QTemporaryDir;
        qputenv("XDG_RUNTIME_DIR", runtime->path().toLocal8Bit());
        servidor = IniciarServidorDoPrograma();
    }
    static void TearDownTestSuite() {
        delete servidor;
        servidor = nullptr;
        delete runtime;
        runtime = nullptr;
    }

    QTemporaryDir pasta;
    QString porta;
    QTcpServer impressora;
    QByteArray recebido;
    QVector<ShownWindow> mensagens;

    void SetUp() override {
        ModuleFixture::SetUp();
        sync();
        ASSERT_TRUE(servidor->erro.isEmpty()) << servidor->erro.toStdString();
        porta = pasta.filePath(QStringLiteral("impressora.prn"));
        // Port 0 lets the system choose a free port. The number is known only after this call, so
        // the queue's address has to be built further down, and it changes with each test.
        ASSERT_TRUE(impressora.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&impressora, &QTcpServer::newConnection, &impressora, [this] {
            // One signal may stand for several waiting connections, so the loop empties the list.
            while (QTcpSocket* s = impressora.nextPendingConnection()) {
                // TCP delivers a job in arbitrary pieces, so they are appended. Tests must compare
                // the bytes after the whole job is in, not after the first piece.
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { recebido += s->readAll(); });
                // When the sender has finished, this side closes too. That leads to the
                // disconnected signal, which frees the socket.
                QObject::connect(s, &QTcpSocket::readChannelFinished, s, [s] { s->disconnectFromHost(); });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        const QString uri = QStringLiteral("socket://127.0.0.1:%1").arg(impressora.serverPort());
        const QString e = servidor->filaPadrao(uri);
        ASSERT_TRUE(e.isEmpty()) << e.toStdString();
    }

    // A record layout of the test (ids from 950), replacing one of the same id.
    void layout(int id, const QString& sql, const std::vector<Registro>& registros, int ativo = 1) {
        exec("delete from kavro_ven.layout_exp where id_layout_exp = :id", {{"id", id}});
        exec(
            "insert into kavro_ven.layout_exp (id_layout_exp, descricao, sql, ativo, novo_layout) "
            "values (:id, 'TESTE REGISTROS', :sql, :ativo, 0)",
            {{"id", id}, {"sql", sql}, {"ativo", ativo}});
        int ordem = 0;
        for (const Registro& r : registros) {
            ++ordem;
            // Child ids are derived from the parent's, so they stay unique while a layout has
            // fewer than 100 records and a record fewer than 100 fields. For layout 950, the
            // second record is 95002 and its third field 9500203.
            const int idRegistro = id * 100 + ordem;
            exec(
                "insert into kavro_ven.layout_exp_registro (id_layout_exp_registro, id_layout_exp, ordem, fixo) "
                "values (:r, :id, :o, :f)",
                {{"r", idRegistro}, {"id", id}, {"o", ordem}, {"f", r.fixo}});
            // Field order restarts at 1 in each record, as record order does in each layout.
            int n = 0;
            for (const Campo& c : r.campos) {
                ++n;
                exec(
                    "insert into kavro_ven.layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, "
                    "  formato, tamanho, conteudo, nome, elimina_espaco_vazio) "
                    "values (:c, :r, :o, :t, :fmt, :tam, :cont, 'CAMPO', :e)",
                    {{"c", idRegistro * 100 + n},
                     {"r", idRegistro},
                     {"o", n},
                     {"t", QString::fromLatin1(c.tipo)},
                     {"fmt", c.formato ? rt::Variant(QString::fromUtf8(c.formato)) : rt::Variant()},
                     {"tam", c.tamanho ? rt::Variant(c.tamanho) : rt::Variant()},
                     {"cont", QString::fromUtf8(c.conteudo)},
                     {"e", c.elimina}});
            }
        }
    }

    // Prepares the state the line leaves after registering a box: a lot row exists and the request
    // carries its id. The lot and its cancellation are deleted first, so `motivo()` can only
    // report what this request did. Calling it again resets the row, so changes to the lot must
    // come after it.
    kv::TEtiqueta pedido(double idLayout, bool spool) {
        exec("delete from kavro_pcp.lote_entrada where id_lote_entrada = :id", {{"id", kLote}});
        exec("delete from kavro_pcp.lote_entrada_cancelado where id_lote_entrada = :id", {{"id", kLote}});
        exec(
            "insert into kavro_pcp.lote_entrada (id_lote_entrada, numero_caixa, sequencial_produto, peso) "
            "values (:id, '123', 1, 12.5)",
            {{"id", kLote}});
        kv::TEtiqueta e;
        e.qtdEtiquetas = 1;
        e.imprimeTesteira = true;
        e.idLayoutImpressao = idLayout;
        // The port file is set even for a spooler request, because a label with a "U" field goes
        // to the port whichever way was asked for.
        e.portaImpressora = porta;
        e.usaSpoolImpressora = spool;
        e.idLinhaProducao = 1;
        e.numeroCaixa = QStringLiteral("123");
        e.geraLoteEntrada = true;
        e.idLoteEntradaGerado = kLote;
        return e;
    }

    // Runs a request to its end, the operator answering every message; what reached the printer (through
    // the spooler: waits for the job to arrive) is in `recebido`.
    void rodar(const kv::TEtiqueta& e, bool esperarSpooler = true) {
        // Output of the previous run is dropped first; otherwise a request that printed nothing
        // could pass on old bytes.
        recebido.clear();
        QFile::remove(porta);
        // The automatic operator must exist before the request starts, since a message left
        // unanswered would hold the request until the time limit.
        AutoCloser operador;
        // The completion object is shared with the request and held here too, so it can be polled
        // independently of the generator's lifetime.
        auto conclusao = std::make_shared<kv::TConclusaoEtiqueta>();
        auto g = kv::TGeraEtiquetaTesteira::CriarEtq(e, false, conclusao);
        // The wait is limited to 60 seconds. It uses qWait and not a plain sleep because the
        // message windows and the listener's sockets need this thread's event loop to keep
        // running.
        QElapsedTimer t;
        t.start();
        while (!conclusao->FprocessoTerminado() && t.elapsed() < 60000) QTest::qWait(10);
        ASSERT_TRUE(conclusao->FprocessoTerminado());
        // The result is copied before the generator is released on the next line.
        impresso = g->etiquetaImpressa;
        g.reset();
        mensagens = operador.shown();
        // Waiting for a job makes sense only if the label was printed through the spooler. In the
        // other cases a short pause still lets an unexpected job show up in `recebido`.
        if (e.usaSpoolImpressora && impresso && esperarSpooler) {
            t.restart();
            while (recebido.isEmpty() && t.elapsed() < 10000) QTest::qWait(20);
            QTest::qWait(200);  // the rest of the job
        } else {
            QTest::qWait(50);
        }
    }
    bool impresso = false;

    QStringList textos() const {
        QStringList r;
        for (const auto& m : mensagens) r << m.text;
        return r;
    }
    // A missing file and an empty one both give an empty array, so a comparison with the expected
    // text fails in either case.
    QByteArray naPorta() const {
        QFile f(porta);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The reason recorded when the request's box lot was undone; null when it was not.
    rt::Variant motivo() {
        return valor("select motivo from kavro_pcp.lote_entrada_cancelado where id_lote_entrada = :id",
                     {{"id", kLote}});
    }
    QString pastaEtiquetas() const { return runtime->filePath(QStringLiteral("KAVRO")); }
};

// One row with a number, a text, a bound parameter, a date and a binary column, so the cases can
// pick the kind of value they need. NUMERO_CAIXA is filled from the request's box number, "123".
const char* const kDados =
    "select 12.5 PESO, 'Picanha' DESCRICAO, :NUMERO_CAIXA CAIXA, to_date('31/12/2026', 'DD/MM/YYYY') VALIDADE, "
    "       e.logotipo LOGO "
    "  from kavro_fis.empresa e where e.codigo_empresa = 1";

TEST_F(LayoutRegistros, TextoDaEtiquetaPeloSpooler) {
    struct Caso {
        const char* nome;
        const char* sql;
        std::vector<Registro> registros;
        // Raw bytes as the printer gets them, in Latin-1: the accented letter of D'ÁGUA is the
        // single byte C1. In the padded case 12.5 becomes "12,50", five characters, and three
        // blanks complete the width of 8 before the bracket. With two data rows and two records,
        // all records of row A come before those of row B, giving four lines.
        QByteArray esperado;
    } casos[] = {
        {"três registros, o do meio com três campos",
         kDados,
         {{0, {{"C", nullptr, 0, "^XA"}}},
          {0, {{"C", nullptr, 0, "^FO50,50^FD"}, {"V", nullptr, 0, "DESCRICAO"}, {"C", nullptr, 0, "^FS"}}},
          {0, {{"C", nullptr, 0, "^XZ"}}}},
         "^XA\r\n^FO50,50^FDPicanha^FS\r\n^XZ\r\n"},
        {"número 990D00 de largura 8 num registro fixo, completado com brancos",
         kDados,
         {{1, {{"C", nullptr, 1, "["}, {"V", "990D00", 8, "PESO"}, {"C", nullptr, 1, "]"}}},
          {1, {{"V", "990D00", 8, "PESO"}}}},
         "[12,50   ]\r\n12,50\r\n"},
        {"data, texto aparado, campo de coluna binária deixado de fora, aspas na constante",
         kDados,
         {{0,
           {{"V", "DD/MM/YYYY", 0, "VALIDADE"},
            {"V", nullptr, 0, "LOGO"},
            {"C", nullptr, 0, " D'ÁGUA \" "},
            {"V", nullptr, 0, "CAIXA", 1}}}},
         "31/12/2026 D'\xc1GUA \" 123\r\n"},
        {"duas linhas de dados, cada uma com as suas linhas",
         "select 'A' L from dual union all select 'B' L from dual",
         {{0, {{"C", nullptr, 0, "^XA^FD"}, {"V", nullptr, 0, "L"}}}, {0, {{"C", nullptr, 0, "^FS^XZ"}}}},
         "^XA^FDA\r\n^FS^XZ\r\n^XA^FDB\r\n^FS^XZ\r\n"},
        {"nenhum campo utilizável: uma linha vazia por linha de dados",
         "select e.logotipo LOGO from kavro_fis.empresa e union all select e.logotipo LOGO from kavro_fis.empresa e",
         {{0, {{"V", nullptr, 0, "LOGO"}}}},
         "\r\n\r\n"},
    };
    // Each case replaces layout 950 and undoes the previous lot, so the cases are independent of
    // their order.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        layout(950, QString::fromUtf8(c.sql), c.registros);
        rodar(pedido(950, true));
        EXPECT_TRUE(impresso);
        EXPECT_EQ(recebido, c.esperado) << servidor->log().toStdString();
        EXPECT_TRUE(mensagens.isEmpty()) << textos().join(QStringLiteral(" | ")).toStdString();
        // A printed label must leave the lot uncancelled.
        EXPECT_TRUE(motivo().isNull());
    }
    // The layout's last use is stamped; no label file is left behind.
    EXPECT_FALSE(valor("select data_utilizacao from kavro_ven.layout_exp where id_layout_exp = 950").isNull());
    EXPECT_TRUE(QDir(pastaEtiquetas()).entryList(QDir::Files).isEmpty());
}

TEST_F(LayoutRegistros, PelaPortaEEmUnicode) {
    // Through the port: the file's lines joined, one CR LF.
    layout(951, QString::fromUtf8(kDados),
           {{0, {{"C", nullptr, 0, "^XA^FD"}, {"V", nullptr, 0, "CAIXA"}}}, {0, {{"C", nullptr, 0, "^FS^XZ"}}}});
    rodar(pedido(951, false));
    EXPECT_TRUE(impresso);
    EXPECT_EQ(naPorta(), QByteArray("^XA^FD123^FS^XZ\r\n"));

    // A "U" field: the whole label in one piece, straight to the port (even when the request says
    // spooler), its hexadecimal UTF-16 decoded.
    layout(952, QStringLiteral("select '4100E900' H, 'x' T from dual"),
           {{0, {{"C", nullptr, 0, "^XA^CI28^FD"}, {"U", nullptr, 0, "H"}}},
            {0, {{"V", nullptr, 0, "T"}}},
            {0, {{"C", nullptr, 0, "^FS^XZ"}}}});
    for (bool spool : {false, true}) {
        // The second argument turns off the wait for a job, because none is expected even with the
        // spooler requested; waiting would cost ten seconds.
        rodar(pedido(952, spool), false);
        EXPECT_TRUE(impresso);
        // The hexadecimal is read as little-endian pairs: 4100 is U+0041, "A", and E900 is U+00E9,
        // "é". The "x" of the second record follows with no line break, and the result is sent as
        // UTF-8, unlike the Latin-1 of the spooler cases.
        EXPECT_EQ(naPorta(), QStringLiteral("^XA^CI28^FDAéx^FS^XZ\r\n").toUtf8());
        EXPECT_TRUE(recebido.isEmpty());
        EXPECT_TRUE(mensagens.isEmpty()) << textos().join(QStringLiteral(" | ")).toStdString();
    }
}

// The plant's two record layouts (the box label and the error label): values read from the database
// print as text, whatever printer commands they hold; clean values print exactly as they always did.
TEST_F(LayoutRegistros, LayoutsDaPlantaImprimemOsValoresComoTexto) {
    // The weight comes from the 12.5 of the lot that `pedido` inserts, and the blanks around it
    // are part of the expected text.
    const QString caixa = QStringLiteral(
        "^XA^CI27\r\n^FO30,30^A0N,40,40^FD%1^FS\r\n^FO30,100^A0N,28,28^FD  12,500      kg^FS\r\n"
        "^FO30,150^A0N,28,28^FDCaixa: 123^FS\r\n^FO30,200^A0N,28,28^FDValidade:  31/12/2026^FS\r\n^XZ\r\n");
    const QString erro = QStringLiteral(
        "^XA^CI27^PW800^LL600\r\n"
        "^FO30,30^GB740,70,70^FS^FO30,45^A0N,50,50^FR^FB740,1,0,C^FDCAIXA RECUSADA^FS\r\n"
        "^FO30,130^A0N,34,34^FDEvento: 123^FS\r\n^FO30,180^A0N,28,28^FB740,4,4,L^FD%1^FS\r\n"
        "^FO30,330^A0N,26,26^FDData: 17/03/2026 08:05:01   Pré-etiqueta: -^FS\r\n"
        "^FO30,370^A0N,26,26^FDLINHA 1 - DESOSSA (LEITOR E BALANÇA)^FS\r\n"
        "^FO30,420^BY3^BCN,110,Y,N,N^FD0000000123^FS\r\n^XZ\r\n");
    // A value holding a command character gets ^FH before its ^FD, and the characters are written
    // as an underscore and their hexadecimal code: "^" becomes _5E and "~" becomes _7E. Under ^FH
    // the underscore itself must be escaped, so ERROR_0019 turns into ERROR_5F0019, while the
    // clean ERROR_0005 keeps its underscore and gets no ^FH.
    struct Caso {
        const char* nome;
        int layout;
        const char* valor;  // the product's description, or the event's message
        QString esperado;
    } casos[] = {
        {"caixa, descrição limpa", 2, "PICANHA BOVINA RESFRIADA",
         caixa.arg(QStringLiteral("PICANHA BOVINA RESFRIADA"))},
        {"caixa, descrição com fim de etiqueta e reset", 2, "ALCATRA ^XZ~JR FIM",
         caixa.arg(QStringLiteral("ALCATRA _5EXZ_7EJR FIM"))
             .replace(QStringLiteral("40,40^FDALCATRA"), QStringLiteral("40,40^FH^FDALCATRA"))},
        {"erro, mensagem limpa", 4, "ERROR_0005: Pré-etiqueta já utilizada",
         erro.arg(QStringLiteral("ERROR_0005: Pré-etiqueta já utilizada"))},
        {"erro, leitura danificada que forjaria uma etiqueta", 4, "ERROR_0019: 12^XZ^XA^FO50,50^FDINJETADO",
         erro.arg(QStringLiteral("ERROR_5F0019: 12_5EXZ_5EXA_5EFO50,50_5EFDINJETADO"))
             .replace(QStringLiteral("L^FDERROR"), QStringLiteral("L^FH^FDERROR"))},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // The request comes first because it recreates the lot; the expiry date set below would
        // otherwise be lost.
        kv::TEtiqueta e = pedido(c.layout, true);
        exec(
            "update kavro_pcp.lote_entrada set data_validade = to_date('31/12/2026', 'DD/MM/YYYY') "
            " where id_lote_entrada = :id",
            {{"id", kLote}});
        if (c.layout == 2) {
            exec("update kavro_ven.produto set descricao = :d where sequencial_produto = 1",
                 {{"d", QString::fromUtf8(c.valor)}});
        } else {
            // The event's id equals the request's box number, which is how the error layout finds
            // its row. It is printed as "Evento: 123" and, padded to ten digits, in the barcode.
            exec("delete from kavro_pcp.producao_automatica where id_producao_automatica = 123");
            exec(
                "insert into kavro_pcp.producao_automatica (id_producao_automatica, id_linha_producao, mensagem_erro, "
                "  data_criacao) values (123, 1, :m, to_date('17/03/2026 08:05:01', 'DD/MM/YYYY HH24:MI:SS'))",
                {{"m", QString::fromUtf8(c.valor)}});
        }
        rodar(e);
        EXPECT_TRUE(impresso);
        // Decoding as Latin-1 maps each byte to one character, so accented letters compare
        // correctly with the UTF-16 literals.
        EXPECT_EQ(QString::fromLatin1(recebido), c.esperado) << servidor->log().toStdString();
        EXPECT_TRUE(mensagens.isEmpty()) << textos().join(QStringLiteral(" | ")).toStdString();
    }
}

// The reason starts with a code for the stage that failed: 02 when the query gives no row, 03 when
// the layout or its data cannot be used, 04 when the printer cannot be reached. For 02 and 03 the
// rest is the last message shown; for 04 it is a fixed text, not the message. An inactive layout
// shows two messages, the bare notice and then the same notice behind the general error heading.
TEST_F(LayoutRegistros, FalhasAvisamEDesfazemAEtiqueta) {
    const QString erro =
        QStringLiteral("Erro ao Imprimir Etiqueta. Verifique Lay-Out de Impressão !\r953 - TESTE REGISTROS!\r\r");
    const QString inativo = QStringLiteral("O Layout Informado(953) encontra-se inativo! Por favor, verifique!");
    const QString semLinha = QStringLiteral(
        "Etiqueta não impressa, faça a pesagem novamente.Layout (953) ! Parametros: NUMERO_CAIXA = 123\r"
        "Total parametros: 1");
    const std::vector<Registro> umCampo = {{0, {{"V", nullptr, 0, "X"}}}};
    struct Caso {
        const char* nome;
        const char* sql;
        std::vector<Registro> registros;
        int ativo;
        bool spool;
        QStringList mensagens;  // in order; a text ending in "…" is compared by its start
        QString motivo;         // the reason left by the cancellation ("…": by its start)
    } casos[] = {
        {"layout inativo", "select 1 X from dual", umCampo, 0, true, {inativo, erro + inativo}, "03-" + erro + inativo},
        {"parâmetro fora da tabela", "select :LOTE X from dual", umCampo, 1, true, {erro + "…"}, "03-" + erro + "…"},
        {"campo de uma coluna que não existe",
         "select 1 Y from dual",
         umCampo,
         1,
         true,
         {erro + "…"},
         "03-" + erro + "…"},
        {"nenhuma linha",
         "select 1 X from dual where :NUMERO_CAIXA = 'outra'",
         umCampo,
         1,
         true,
         {semLinha},
         "02-" + semLinha},
        {"impressora que recusa",
         "select 'a' X from dual",
         umCampo,
         1,
         false,
         {"Problemas ao abrir conexão com a porta impressora:0 da impressora !"},
         "04-Falha na impressão"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        layout(953, QString::fromUtf8(c.sql), c.registros, c.ativo);
        kv::TEtiqueta e = pedido(953, c.spool);
        // This replaces the port file with a port that cannot be opened, and the same name must
        // appear in the message.
        if (!c.spool) e.portaImpressora = QStringLiteral("impressora:0");
        rodar(e);
        EXPECT_FALSE(impresso);
        EXPECT_TRUE(recebido.isEmpty());
        // The count is asserted, not just expected, because the loop below indexes both lists
        // together.
        ASSERT_EQ(mensagens.size(), c.mensagens.size()) << textos().join(QStringLiteral(" | ")).toStdString();
        for (int i = 0; i < c.mensagens.size(); ++i) {
            const QString& m = c.mensagens.at(i);
            // U+2026 is the ellipsis that marks an expected text as a prefix; it is cut off before
            // comparing, so the variable tail of an error is not pinned.
            if (m.endsWith(QChar(0x2026)))
                EXPECT_TRUE(mensagens.at(i).text.startsWith(m.chopped(1))) << mensagens.at(i).text.toStdString();
            else
                EXPECT_EQ(mensagens.at(i).text, m);
        }
        const QString r = motivo().toString();
        if (c.motivo.endsWith(QChar(0x2026)))
            EXPECT_TRUE(r.startsWith(c.motivo.chopped(1))) << r.toStdString();
        else
            EXPECT_EQ(r, c.motivo);
        // A failed request must also leave no label file behind.
        EXPECT_TRUE(QDir(pastaEtiquetas()).entryList(QDir::Files).isEmpty());
    }
}

TEST_F(LayoutRegistros, ArquivoDaEtiquetaNumaPastaPrivada) {
    // The layout prints the box number itself, so the output shows which number the request
    // carried, whatever name its file was given.
    layout(954, QStringLiteral("select :NUMERO_CAIXA C from dual"), {{0, {{"V", nullptr, 0, "C"}}}});

    // A file of that name already there is left alone: the label takes a time-stamped name.
    QDir().mkpath(pastaEtiquetas());
    QFile alheio(pastaEtiquetas() + QStringLiteral("/etiqueta_123"));
    ASSERT_TRUE(alheio.open(QIODevice::WriteOnly));
    alheio.write("alheio");
    // Closing writes the content to disk before the request runs; the file is reopened afterwards
    // to prove it was not overwritten.
    alheio.close();
    rodar(pedido(954, true));
    EXPECT_TRUE(impresso);
    EXPECT_EQ(recebido, QByteArray("123\r\n"));
    ASSERT_TRUE(alheio.open(QIODevice::ReadOnly));
    EXPECT_EQ(alheio.readAll(), QByteArray("alheio"));
    alheio.close();
    alheio.remove();

    // The folder is the user's only; a box number cannot lead the file out of it.
    struct stat st {};
    // lstat examines the name itself, so a link in the folder's place would not pass by the
    // permissions of its target. The mask keeps just the permission bits, and 0700 leaves group
    // and others without access.
    ASSERT_EQ(lstat(QFile::encodeName(pastaEtiquetas()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    kv::TEtiqueta e = pedido(954, true);
    // The number has to be printed unchanged, path characters included, while it must not decide
    // where the file is written.
    e.numeroCaixa = QStringLiteral("../../fora");
    rodar(e);
    EXPECT_TRUE(impresso);
    EXPECT_EQ(recebido, QByteArray("../../fora\r\n"));
    EXPECT_FALSE(QFile::exists(runtime->filePath(QStringLiteral("fora"))));

    // A folder of that name that is a link elsewhere is refused, and nothing is written through it.
    QTemporaryDir outra;
    // The real folder is removed first because a link cannot be created over an existing name.
    QDir(pastaEtiquetas()).removeRecursively();
    ASSERT_TRUE(QFile::link(outra.path(), pastaEtiquetas()));
    rodar(pedido(954, true));
    EXPECT_FALSE(impresso);
    ASSERT_EQ(mensagens.size(), 1);
    EXPECT_TRUE(mensagens.first().text.contains(QStringLiteral("não pertence a este usuário")))
        << mensagens.first().text.toStdString();
    EXPECT_TRUE(QDir(outra.path()).entryList(QDir::Files).isEmpty());
    // This deletes the link and not its target. The runtime folder outlives the test, so a link
    // left here would make later requests in the suite fail.
    QFile::remove(pastaEtiquetas());
}

}  // namespace
}  // namespace kvtest
