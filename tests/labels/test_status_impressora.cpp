// A network label printer's host status after each label: the answer read, and the operator told of
// each fault the printer reports, while the label itself counts as sent.
#include <labels/impressao_porta.h>
#include <labels/status_impressora.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include <exception>
#include <thread>

#include <gtest/gtest.h>

#include "aplicacao_gui.h"
#include "autocloser.h"
#include "impressora_simulada.h"

using namespace kv;
using kvtest::Simulador;

namespace {

// The simulated printer's jobs are compared with this text byte for byte, so it must contain
// everything the label is expected to carry.
const QString kEtiqueta = QStringLiteral("^XA^FO20,20^FDCAIXA 1^FS^XZ");

// One line of the host status answer: the body between STX and ETX, followed by CR LF. A full
// answer is three of these, and the fault flags tested here sit in the first two.
QByteArray quadro(const QByteArray& corpo) { return '\x02' + corpo + "\x03\r\n"; }
QByteArray resposta(const QByteArray& primeira, const QByteArray& segunda) {
    return quadro(primeira) + quadro(segunda) + quadro("1234,0");
}

// Sends a label from a worker thread, as the label generator does, while the GUI thread runs its events
// (and the AutoCloser answers the messages). The error raised, if any.
QString enviarDeOutraThread(const QString& porta) {
    // Set as the worker's last step, on success and after a caught error alike. `erro` needs no
    // lock, as it is read only after the join.
    std::atomic<bool> pronto{false};
    QString erro;
    // Joining right away would stop the event loop that the operator's messages depend on, so the
    // caller pumps events until the worker is done and joins afterwards.
    std::thread t([&] {
        try {
            EnviarTextoImpressora(kEtiqueta, porta, false);
        } catch (const std::exception& e) {
            // An exception leaving a `std::thread` ends the whole program, so it is turned into
            // text here and checked by the test; an empty text means the sending raised nothing.
            erro = QString::fromUtf8(e.what());
        }
        pronto = true;
    });
    while (!pronto) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    t.join();
    return erro;
}

}  // namespace

TEST(InterpretarStatusHost, FlagsDasDuasPrimeirasLinhas) {
    // Each fault row changes a single flag of these healthy lines. Counting from 0, the first line
    // has labels out at 1, pause at 2 and buffer full at 5; the second has head open at 2 and
    // ribbon out at 3.
    const QByteArray saudavel1 = "030,0,0,0812,000,0,0,0,000,0,0,0";
    const QByteArray saudavel2 = "001,0,0,0,1,2,6,0,00000000,1,000";
    // An answer counts as a whole or not at all: with just the first line, the labels-out flag is
    // 1 and still no fault is listed, because `conhecido` is false. Several faults come in a fixed
    // order, with ribbon before head although their flags are the other way round. The "\x02"
    // literal is split from "001" because the digits would otherwise be read as part of the
    // hexadecimal escape.
    const struct {
        const char* caso;
        QByteArray resposta;
        bool conhecido;
        QStringList falhas;
    } casos[] = {
        {"saudavel", resposta(saudavel1, saudavel2), true, {}},
        {"sem etiquetas", resposta("030,1,0,0812,000,0,0,0,000,0,0,0", saudavel2), true, {"Impressora sem etiquetas"}},
        {"pausada", resposta("030,0,1,0812,000,0,0,0,000,0,0,0", saudavel2), true, {"Impressora em pausa"}},
        {"buffer cheio", resposta("030,0,0,0812,000,1,0,0,000,0,0,0", saudavel2), true, {"Buffer da impressora cheio"}},
        {"cabeca aberta",
         resposta(saudavel1, "001,0,1,0,1,2,6,0,00000000,1,000"),
         true,
         {"Impressora com a cabeça aberta"}},
        {"sem ribbon", resposta(saudavel1, "001,0,0,1,1,2,6,0,00000000,1,000"), true, {"Impressora sem ribbon"}},
        {"varias, em ordem fixa",
         resposta("030,1,1,0812,000,0,0,0,000,0,0,0", "001,0,1,1,1,2,6,0,00000000,1,000"),
         true,
         {"Impressora sem etiquetas", "Impressora sem ribbon", "Impressora com a cabeça aberta",
          "Impressora em pausa"}},
        {"so a primeira linha", quadro("030,1,0,0812,000,0,0,0,000,0,0,0"), false, {}},
        {"segunda sem ETX",
         quadro("030,1,0,0812,000,0,0,0,000,0,0,0") + "\x02"
                                                      "001,0,1,1",
         false,
         {}},
        {"campos curtos", resposta("030,1", saudavel2), false, {}},
        {"flag que nao e 0/1", resposta("030,X,0,0812,000,0,0,0,000,0,0,0", saudavel2), false, {}},
        {"vazia", QByteArray(), false, {}},
        {"lixo", QByteArray("?? impressora de texto\r\n"), false, {}},
    };
    for (const auto& c : casos) {
        const StatusImpressora s = InterpretarStatusHost(c.resposta);
        EXPECT_EQ(s.conhecido, c.conhecido) << c.caso;
        EXPECT_EQ(FalhasImpressora(s), c.falhas) << c.caso;
    }
}

TEST(StatusImpressora, CadaFalhaDaImpressoraSimuladaDaSuaMensagem) {
    Simulador simulador;
    ASSERT_GT(simulador.porta(), 0);
    const QString porta = QStringLiteral("tcp://127.0.0.1:%1").arg(simulador.porta());
    const struct {
        // Several states can be combined with a comma, and "paper-out" is accepted as another name
        // for "sem-etiquetas".
        QString status;
        QString falhas;
    } casos[] = {
        {"sem-etiquetas", "Impressora sem etiquetas"},
        {"sem-ribbon", "Impressora sem ribbon"},
        {"cabeca-aberta", "Impressora com a cabeça aberta"},
        {"pausada", "Impressora em pausa"},
        {"buffer-cheio", "Buffer da impressora cheio"},
        {"paper-out,pausada", "Impressora sem etiquetas\nImpressora em pausa"},
    };
    for (const auto& c : casos) {
        ASSERT_TRUE(simulador.comando("status " + c.status).startsWith("ok status")) << qPrintable(c.status);
        // Created anew for each case, so that its list holds the messages of this label alone. Two
        // faults must arrive as one message of two lines, not as two messages.
        kvtest::AutoCloser operador;
        EXPECT_EQ(enviarDeOutraThread(porta), QString()) << qPrintable(c.status);  // the label counts as sent
        EXPECT_TRUE(simulador.lerLinha().startsWith("job ")) << qPrintable(c.status);
        ASSERT_EQ(operador.shown().size(), 1) << qPrintable(c.status);
        EXPECT_EQ(operador.shown()[0].text, "Impressora " + porta + " : " + c.falhas);
    }
    // One file for each label sent: the status queries that follow the labels must not be stored
    // as jobs.
    EXPECT_EQ(simulador.arquivos().size(), int(std::size(casos)));
    EXPECT_EQ(simulador.comando("status quebrada").left(6), "error:");
}

TEST(StatusImpressora, ImpressoraSaudavelNaoDaMensagemENaoGuardaOPedido) {
    Simulador simulador({QStringLiteral("--status"), QStringLiteral("ok")});
    ASSERT_GT(simulador.porta(), 0);
    kvtest::AutoCloser operador;
    EXPECT_EQ(enviarDeOutraThread(QStringLiteral("127.0.0.1:%1").arg(simulador.porta())), QString());
    // The stored job holds neither the status query nor the line break that is sent between label
    // and query.
    EXPECT_EQ(simulador.trabalhos(1), QList<QByteArray>{kEtiqueta.toUtf8()});
    EXPECT_TRUE(operador.shown().isEmpty());

    // A query inside a label, cut between two writes, is answered and kept out of the label.
    QTcpSocket direto;
    direto.connectToHost(QHostAddress::LocalHost, simulador.porta());
    ASSERT_TRUE(direto.waitForConnected(3000));
    direto.write("^XA^FDA~H");
    direto.flush();
    // The pause makes it likely that "~H" and "S" arrive in separate reads, so the simulator has
    // to recognize a query across the cut.
    QThread::msleep(50);
    direto.write("S^FS^XZ");
    QByteArray lido;
    // The answer may come in pieces, so reading goes on until three ETX bytes, one for each line,
    // or until three seconds have passed.
    for (QDeadlineTimer prazo(3000); lido.count('\x03') < 3 && !prazo.hasExpired();)
        if (direto.waitForReadyRead(100)) lido += direto.readAll();
    EXPECT_TRUE(InterpretarStatusHost(lido).conhecido);
    direto.disconnectFromHost();
    const auto jobs = simulador.trabalhos(1);
    ASSERT_EQ(jobs.size(), 2);
    // "~HS" is taken out of the middle and the two halves are joined without a gap.
    EXPECT_EQ(jobs[1], QByteArray("^XA^FDA^FS^XZ"));
    EXPECT_EQ(simulador.arquivos().filter(".txt"), QStringList());
}

TEST(StatusImpressora, ImpressoraQueNaoRespondeNaoEErro) {
    // Takes the label and never answers the query: after the wait, nothing is said and nothing raised.
    QTcpServer ouvinte;
    ASSERT_TRUE(ouvinte.listen(QHostAddress::LocalHost));
    QByteArray recebido;
    // The listener lives in the GUI thread, so connections and data are handled only while events
    // are pumped, which `enviarDeOutraThread` does during the sending.
    QObject::connect(&ouvinte, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* c = ouvinte.nextPendingConnection())
            QObject::connect(c, &QTcpSocket::readyRead, [&recebido, c] { recebido += c->readAll(); });
    });
    kvtest::AutoCloser operador;
    EXPECT_EQ(enviarDeOutraThread(QStringLiteral("127.0.0.1:%1").arg(ouvinte.serverPort())), QString());
    EXPECT_TRUE(operador.shown().isEmpty());
    // The sender may return before this thread has read everything, so events are pumped until the
    // query shows up, for at most two seconds.
    for (QDeadlineTimer prazo(2000); !recebido.contains("~HS") && !prazo.hasExpired();)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Fixes the order on the wire: the label comes first, then a line break, and the query only
    // after that.
    EXPECT_TRUE(recebido.startsWith(kEtiqueta.toUtf8() + "\r\n"));
    EXPECT_TRUE(recebido.contains("~HS"));
}
