/*
 * Asks a network label printer for its condition and turns the raw answer into messages for the
 * operator. VerificarStatusImpressora drives the chain: the workstation's setting decides whether
 * to ask, ConsultarStatusImpressora fetches the bytes, InterpretarStatusHost turns them into flags
 * and FalhasImpressora into texts. An unreadable answer becomes an unknown status, which yields no
 * texts, so a failed query stays silent.
 */
#include "labels/status_impressora.h"

#include "module/chamada_gui.h"
#include "module/database_utilities.h"
#include "window/U_MensagemPadrao.h"

#include <database/query.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QTcpSocket>

namespace kv {

namespace {

constexpr int kTamanhoFonteAviso = 20;

// The strings between STX and ETX, in order; a string without its ETX is left out.
QList<QByteArray> quadros(const QByteArray& resposta) {
    QList<QByteArray> lista;
    // After a pair is stored, inicio moves to its ETX, so the search resumes behind it and the CR
    // LF in between is skipped: STX a ETX CR LF STX b ETX gives a, b.
    for (qsizetype inicio = resposta.indexOf('\x02'); inicio >= 0; inicio = resposta.indexOf('\x02', inicio + 1)) {
        const qsizetype fim = resposta.indexOf('\x03', inicio + 1);
        if (fim < 0) break;
        lista.append(resposta.mid(inicio + 1, fim - inicio - 1));
        inicio = fim;
    }
    return lista;
}

// A "0" / "1" flag; anything else is no flag.
bool bandeira(const QList<QByteArray>& campos, int indice, bool& valor) {
    if (indice >= campos.size()) return false;
    const QByteArray c = campos[indice].trimmed();
    if (c != "0" && c != "1") return false;
    valor = c == "1";
    return true;
}

}  // namespace

// Fields are counted from 0: in a first string 030,0,1,1245,000,1 fields 1, 2 and 5 read as labels
// present, paused, buffer full. One bad field returns a fresh default status instead of the
// half-filled s, so no flag is set while conhecido is false.
StatusImpressora InterpretarStatusHost(const QByteArray& resposta) {
    const QList<QByteArray> q = quadros(resposta);
    if (q.size() < 2) return {};
    const QList<QByteArray> primeira = q[0].split(',');
    const QList<QByteArray> segunda = q[1].split(',');
    StatusImpressora s;
    if (!bandeira(primeira, 1, s.semEtiquetas) || !bandeira(primeira, 2, s.pausada) ||
        !bandeira(primeira, 5, s.bufferCheio) || !bandeira(segunda, 2, s.cabecaAberta) ||
        !bandeira(segunda, 3, s.semRibbon))
        return {};
    s.conhecido = true;
    return s;
}

QStringList FalhasImpressora(const StatusImpressora& status) {
    QStringList falhas;
    if (!status.conhecido) return falhas;
    if (status.semEtiquetas) falhas << QStringLiteral("Impressora sem etiquetas");
    if (status.semRibbon) falhas << QStringLiteral("Impressora sem ribbon");
    if (status.cabecaAberta) falhas << QStringLiteral("Impressora com a cabeça aberta");
    if (status.pausada) falhas << QStringLiteral("Impressora em pausa");
    if (status.bufferCheio) falhas << QStringLiteral("Buffer da impressora cheio");
    return falhas;
}

StatusImpressora ConsultarStatusImpressora(const QString& host, quint16 porta, int prazoMs) {
    // Connecting and reading share one deadline: if connecting takes 400 of 1500 ms, 1100 remain
    // for the answer.
    QDeadlineTimer prazo(prazoMs);
    QHostAddress endereco(host);
    if (endereco.isNull()) {
        const QHostInfo info = QHostInfo::fromName(host);
        if (info.addresses().isEmpty()) return {};
        endereco = info.addresses().constFirst();
    }
    QTcpSocket socket;
    socket.connectToHost(endereco, porta);
    if (!socket.waitForConnected(int(qMax<qint64>(1, prazo.remainingTime())))) return {};
    socket.write("~HS");
    QByteArray resposta;
    // The answer is complete with its third ETX; a printer that says less is given the whole time.
    while (resposta.count('\x03') < 3 && !prazo.hasExpired()) {
        // A timeout here does not end the loop by itself; the deadline does, at the next check.
        // The break is for a connection that has closed with nothing left to read, where waiting
        // longer would bring no bytes.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(qMax<qint64>(1, prazo.remainingTime()))))
            if (socket.state() != QAbstractSocket::ConnectedState) break;
        resposta += socket.readAll();
    }
    // Two complete strings are enough to interpret, so an answer whose third never came can still
    // give a known status.
    socket.abort();
    return InterpretarStatusHost(resposta);
}

bool ConsultaStatusImpressoraAtiva(const QString& dataBaseName) {
    try {
        db::Query q(dataBaseName);
        q.setSql(
            QStringLiteral("select b.CONSULTA_STATUS_IMPRESSORA from kavro_pcp.parametro_balanca b\n"
                           " where b.codigo_empresa = :codigo_empresa\n"
                           "   and b.estacao = :estacao"));
        q.paramByName(QStringLiteral("codigo_empresa")).setValue(db::ParamType::Float, EmpresaAtual());
        q.paramByName(QStringLiteral("estacao")).setAsString(NomeEstacao());
        q.open();
        if (q.isEmpty()) return true;
        const db::Field& campo = q.fieldByName(QStringLiteral("CONSULTA_STATUS_IMPRESSORA"));
        // Only a 0, spaces around it ignored, turns the query off; NULL or any other text leaves
        // it on.
        return campo.isNull() || campo.asString().trimmed() != QLatin1String("0");
    } catch (const std::exception&) {
        // No database or an older table: the status is asked, as by default.
        return true;
    }
}

void VerificarStatusImpressora(const QString& porta, const QString& host, quint16 portaRede) {
    if (!ConsultaStatusImpressoraAtiva()) return;
    const QStringList falhas = FalhasImpressora(ConsultarStatusImpressora(host, portaRede));
    if (falhas.isEmpty()) return;
    const QString texto =
        QStringLiteral("Impressora ") + porta + QStringLiteral(" : ") + falhas.join(QLatin1Char('\n'));
    // Without windows (a program with no GUI) there is nobody to tell here.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        qWarning("%s", qPrintable(texto));
        return;
    }
    // The text is captured by value, so the message does not depend on this function's locals
    // still existing when it is shown.
    ExecutarNaThreadPrincipal([texto] { ExibirMensagemPadrao(texto, kTamanhoFonteAviso, true); });
}

}  // namespace kv
