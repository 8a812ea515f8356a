// The acquisition thread's devices in reader-and-scale mode: the workstation's configuration, the
// reader's port, the scale's port or network connection, the scale string parser, and their closing.
// Everything here except the closing from the run method's final block runs on the GUI thread, while
// the thread object is being built.
#include "acquisition/thread_leitura.h"

#include "devices/Dispositivos.h"
#include "devices/Rotinas.h"
#include "devices/U_RotinaBalanca.h"
#include "module/application.h"
#include "module/database_utilities.h"
#include "window/U_ProducaoAutomatizada.h"

#include <QMessageBox>
#include <runtime/errors.h>

namespace kv {

namespace {

// Owner of one thread's devices on the GUI thread. When the thread object goes (or its construction
// fails half way), the devices still open are closed as any stop closes them (a serial port's settings
// go to PORT.INI) before they are freed.
class TDonoDispositivos : public QObject {
public:
    using QObject::QObject;
    ~TDonoDispositivos() override {
        for (QObject* dispositivo : children()) {
            try {
                FecharDispositivo(dispositivo);
            } catch (...) {
            }
        }
    }
};

void Aviso(const QString& texto) {
    Application().messageBox(QMessageBox::Warning, QString(), texto, QMessageBox::Ok);
}

// A start or stop character of the scale's string; code 0 is none.
QString caracterDeCodigo(qint32 codigo) { return codigo > 0 ? QString(QChar(codigo)) : QString(); }

void fecharDispositivos(const QPointer<TComPort>& leitor, const QPointer<TComPort>& balanca,
                        const QPointer<TClientSocket>& socket) {
    // Each device is closed even when another one fails.
    for (QObject* d : {static_cast<QObject*>(leitor.data()), static_cast<QObject*>(balanca.data()),
                       static_cast<QObject*>(socket.data())}) {
        try {
            FecharDispositivo(d);
        } catch (...) {
        }
    }
}

}  // namespace

void TThreadLeitura::VerificarPerifericos() {
    TF_ProducaoAutomatizada* w = janela_;

    // 1. Plant enabled for the European Union.
    db::Field* ue = w->Q_Parametros.active() && !w->Q_Parametros.isEmpty()
                        ? w->Q_Parametros.findField(QStringLiteral("HABILITADO_UE"))
                        : nullptr;
    vHabilitado_UE = ue && ue->asInteger() == 1;

    // 2. The scale items of the workstation, through the thread's own copies of the statements.
    copiaQ_Balanca = std::make_unique<db::Query>(w->Q_Balanca.databaseName());
    copiaQ_Balanca->setSql(w->Q_Balanca.text());
    Q_Balanca = copiaQ_Balanca.get();
    copiaQ_ListaBalanca = std::make_unique<db::Query>(w->Q_ListaBalanca.databaseName());
    copiaQ_ListaBalanca->setSql(w->Q_ListaBalanca.text());
    Q_ListaBalanca = copiaQ_ListaBalanca.get();

    const qint64 empresa = w->Q_Empresa.fieldByName(QStringLiteral("codigo_empresa")).asInteger();
    const QString estacao = NomeEstacao();
    Q_Balanca->close();
    Q_Balanca->paramByName(QStringLiteral("NOME_ESTACAO")).setAsString(estacao);
    Q_Balanca->paramByName(QStringLiteral("CODIGO_EMPRESA")).setAsInteger(empresa);
    Q_Balanca->open();
    if (Q_Balanca->isEmpty()) {
        Aviso(QStringLiteral("ATENÇÃO! Não existem balanças parametrizadas. Por favor verifique."));
        throw rt::Abort();
    }

    // 3. The devices, with the window's data handlers.
    auto* dono = new TDonoDispositivos(this);
    donoDispositivos = dono;
    ComPortLeitor = new TComPort(dono);
    DataPacketLeitor = new TComDataPacket(dono);
    ComPortBalanca = new TComPort(dono);
    DataPacketBalanca = new TComDataPacket(dono);
    ssClientBalanca = new TClientSocket(dono);
    connect(DataPacketLeitor.data(), &TComDataPacket::packet, w, &TF_ProducaoAutomatizada::DataPacketLeitorPacket);
    connect(DataPacketBalanca.data(), &TComDataPacket::packet, w, &TF_ProducaoAutomatizada::DataPacketBalancaPacket);
    TClientSocket* socket = ssClientBalanca.data();
    connect(socket, &QIODevice::readyRead, w, [w, socket] { w->ssClientBalancaRead(socket); });
    connect(socket, &QAbstractSocket::errorOccurred, w,
            [w](QAbstractSocket::SocketError erro) { w->ssClientBalancaError(int(erro)); });
    objBalanca = std::make_unique<TBalanca>();

    // 4, 5. The configuration of the default item (the first row).
    parametrizado = true;
    parametroPeriferico = CarregarParametrizacaoPeriferico(
        int(empresa), estacao, int(Q_Balanca->fieldByName(QStringLiteral("ID_PARAMETRO_BALANCA_ITEM")).asInteger()));

    // 6.
    if (parametroPeriferico.TerminalSemPortaSerial != 0) {
        Aviso(QStringLiteral("ATENÇÃO! Terminal sem porta serial configurada. Por favor verifique."));
        throw rt::Abort();
    }

    // 7.
    CriaListaBalanca();
    SetarConfiguracaoLeitor();
    if (parametroPeriferico.TipoRotinaBalanca == QLatin1String("G")) SetarConfiguracaoBalancaGenerica();
    pesagemAtiva = false;
    SetarConfiguracaoBalanca();
}

void TThreadLeitura::CriaListaBalanca() {
    if (listaBalancaCriada) return;
    listaBalancaCriada = true;
    FListaDeBalanca.clear();
    QObject* dono = donoDispositivos ? donoDispositivos.data() : this;

    const qint64 empresa = janela_->Q_Empresa.fieldByName(QStringLiteral("codigo_empresa")).asInteger();
    const QString estacao = NomeEstacao();
    Q_ListaBalanca->close();
    Q_ListaBalanca->paramByName(QStringLiteral("CODIGO_EMPRESA")).setAsInteger(empresa);
    Q_ListaBalanca->paramByName(QStringLiteral("NOME_ESTACAO")).setAsString(estacao);
    Q_ListaBalanca->open();
    for (Q_ListaBalanca->first(); !Q_ListaBalanca->eof(); Q_ListaBalanca->next()) {
        // Each port's own item decides its kind of device. The thread's record keeps the default
        // item's configuration, from which the reader, the parser and the scale are set up.
        const TParametrizacaoPeriferico item = CarregarParametrizacaoPeriferico(
            int(empresa), estacao,
            int(Q_ListaBalanca->fieldByName(QStringLiteral("ID_PARAMETRO_BALANCA_ITEM")).asInteger()));
        if (item.balancaComunicacao == QLatin1String("S"))
            FListaDeBalanca << QPointer<QObject>(new TComPort(dono));
        else if (item.balancaComunicacao == QLatin1String("I"))
            FListaDeBalanca << QPointer<QObject>(new TClientSocket(dono));
        else
            // No device for an item of unknown kind, but its place is kept: the index of the other
            // items must stay the one that Q_Balanca gives them.
            FListaDeBalanca << QPointer<QObject>();
    }
    Q_ListaBalanca->close();
}

QObject* TThreadLeitura::ObterDispositivoBalanca(int indice) const {
    if (indice < 0 || indice >= FListaDeBalanca.size())
        throw rt::Error(QStringLiteral("Índice da lista de balanças fora dos limites (%1).").arg(indice));
    return FListaDeBalanca.at(indice).data();
}

void TThreadLeitura::SetarConfiguracaoLeitor() {
    AbrirPortaLeitor(ComPortLeitor.data(), DataPacketLeitor.data(), parametroPeriferico);
}

void TThreadLeitura::SetarConfiguracaoBalancaGenerica() {
    // The layout selectors (sequence mode, bracket protocol) keep their initial values.
    objBalanca->aplicarConfiguracao(parametroPeriferico);
}

void TThreadLeitura::SetarConfiguracaoBalanca() {
    if (parametroPeriferico.balancaComunicacao == QLatin1String("S")) {
        FecharDispositivo(ssClientBalanca.data());
        ComPortBalanca =
            qobject_cast<TComPort*>(ObterDispositivoBalanca(int(Q_Balanca->fieldByName(QStringLiteral("INDICE")).asInteger())));
        DataPacketBalanca->setComPort(ComPortBalanca.data());
        DataPacketBalanca->setStartString(caracterDeCodigo(parametroPeriferico.CaracterInicio));
        DataPacketBalanca->setStopString(caracterDeCodigo(parametroPeriferico.CaracterFim));
        if (ComPortBalanca && ComPortBalanca->isOpen()) ComPortBalanca->close();
        // A device of another kind is reported by the opening routine.
        AbrirPortaBalanca(ComPortBalanca.data(), parametroPeriferico);
        parametroPeriferico.id_parametro_balanca_item =
            Q_Balanca->fieldByName(QStringLiteral("ID_PARAMETRO_BALANCA_ITEM")).asVariant();
        DetectarPortaSerialBalanca(parametroPeriferico, ComPortBalanca.data());
    } else if (parametroPeriferico.balancaComunicacao == QLatin1String("I") && !ssClientBalanca->Active()) {
        FecharDispositivo(ComPortBalanca.data());
        AbrirPortaBalanca(ssClientBalanca.data(), parametroPeriferico);
        VerificarConexaoBalancaIP(ssClientBalanca.data());
    }
}

void TThreadLeitura::FecharDispositivosThread() {
    pesagemAtiva = false;
    const QPointer<TComPort> leitor = ComPortLeitor, balanca = ComPortBalanca;
    const QPointer<TClientSocket> socket = ssClientBalanca;
    if (QThread::currentThread() == thread()) {
        fecharDispositivos(leitor, balanca, socket);
        return;
    }
    // From the run method's final block: the devices belong to the GUI thread, which closes them. The
    // request goes ahead of the thread's end handler, so a restart finds the ports free.
    QMetaObject::invokeMethod(
        janela_, [leitor, balanca, socket] { fecharDispositivos(leitor, balanca, socket); }, Qt::QueuedConnection);
}

}  // namespace kv
