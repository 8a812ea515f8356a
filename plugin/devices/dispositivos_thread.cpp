// The acquisition thread's devices in reader-and-scale mode: the workstation's configuration, the
// reader's port, the scale's port or network connection, the scale string parser, and their closing.
// Everything here except the closing from the run method's final block runs on the GUI thread, while
// the thread object is being built.
#include "acquisition/modelos_sql.h"
#include "acquisition/thread_leitura.h"
#include "devices/fonte_leitor_balanca.h"

#include "devices/Dispositivos.h"
#include "devices/Rotinas.h"
#include "devices/U_RotinaBalanca.h"
#include "module/application.h"
#include "module/database_utilities.h"

#include <runtime/errors.h>
#include <runtime/text.h>
#include <QLineEdit>
#include <QMessageBox>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <optional>
#include <vector>

namespace kv {

namespace {

// A device that goes away is tried again this often, until it is back.
constexpr int kIntervaloReconexaoMs = 1000;

// Owner of one thread's devices on the GUI thread, and their watch while the line runs.
//
// When the thread object goes (or its construction fails half way), the devices still open are closed
// as any stop closes them (a serial port's settings go to PORT.INI) before they are freed.
//
// A device that the set-up opened and that goes away later (a serial port whose device hangs up, fails
// or is removed; the network scale's connection dropped) is closed, the operator is told once in the
// monitor log and on the status line, and it is opened again by its configured name once a second
// until it answers: a link or a mapping that now leads to another device is followed. A serial
// device's packet splitter is linked to it again. The acquisition thread sees none of it: it keeps
// reading the window's buffers, which stay empty while the device is away. A stop ends the watch.
class TDonoDispositivos : public QObject {
public:
    explicit TDonoDispositivos(QObject* pai) : QObject(pai) {
        reconexao_.setInterval(kIntervaloReconexaoMs);
        connect(&reconexao_, &QTimer::timeout, this, [this] { reconectar(); });
    }
    ~TDonoDispositivos() override {
        Parar();
        for (QObject* dispositivo : children()) {
            try {
                FecharDispositivo(dispositivo);
            } catch (...) {}
        }
    }

    // Watches the devices that are open (or connecting) now. Called once, at the end of the set-up.
    void Vigiar(std::function<void(const QString&)> monitor, QLineEdit* status, TComPort* leitor,
                TComDataPacket* pacoteLeitor, TComPort* balanca, TComDataPacket* pacoteBalanca, TClientSocket* socket) {
        monitor_ = std::move(monitor);
        status_ = status;
        auto serial = [this](TComPort* porta, TComDataPacket* pacote, const QString& perda, const QString& volta) {
            if (!porta || !porta->isOpen()) return;
            const int i = int(vigiados_.size());
            vigiados_.push_back({porta, pacote, perda, volta});
            connect(porta, &TComPort::falhou, this, [this, i] { perder(i); });
        };
        serial(leitor, pacoteLeitor, kLeitorPerdido, kLeitorDeVolta);
        serial(balanca, pacoteBalanca, kBalancaPerdida, kBalancaDeVolta);
        if (socket && socket->state() != QAbstractSocket::UnconnectedState) {
            const int i = int(vigiados_.size());
            vigiados_.push_back({socket, nullptr, kBalancaPerdida, kBalancaDeVolta});
            // A connection that drops, and one still being made at the end of the set-up that fails.
            connect(socket, &QAbstractSocket::stateChanged, this, [this, i](QAbstractSocket::SocketState estado) {
                if (estado == QAbstractSocket::UnconnectedState) perder(i);
            });
            connect(socket, &QAbstractSocket::connected, this, [this, i] { voltar(i); });
        }
    }

    // No more reopening: the process stops and closes its devices.
    void Parar() {
        parado_ = true;
        reconexao_.stop();
    }

private:
    inline static const QString kLeitorPerdido = QStringLiteral("Leitor desconectado — tentando reconectar");
    inline static const QString kLeitorDeVolta = QStringLiteral("Leitor reconectado");
    inline static const QString kBalancaPerdida = QStringLiteral("Balança desconectada — tentando reconectar");
    inline static const QString kBalancaDeVolta = QStringLiteral("Balança reconectada");

    struct Vigiado {
        QPointer<QObject> dispositivo;    // TComPort or TClientSocket
        QPointer<TComDataPacket> pacote;  // a serial device's packet splitter
        QString perda, volta;             // what the operator is told
        bool ausente = false;
    };

    static QString endereco(const Vigiado& v) {
        if (auto* porta = qobject_cast<TComPort*>(v.dispositivo.data())) return porta->nome();
        if (auto* socket = qobject_cast<TClientSocket*>(v.dispositivo.data()))
            return socket->Host + QLatin1Char(':') + QString::number(socket->Port);
        return {};
    }

    void perder(int i) {
        Vigiado& v = vigiados_[size_t(i)];
        if (parado_ || v.ausente) return;
        v.ausente = true;
        // A socket is already closed when it gets here; a serial port is closed as any stop closes it.
        if (qobject_cast<TComPort*>(v.dispositivo.data())) {
            try {
                FecharDispositivo(v.dispositivo.data());
            } catch (...) {}
        }
        if (monitor_) monitor_(v.perda + QStringLiteral(" (") + endereco(v) + QLatin1Char(')'));
        mostrarStatus();
        if (!reconexao_.isActive()) reconexao_.start();
    }

    void voltar(int i) {
        Vigiado& v = vigiados_[size_t(i)];
        if (parado_ || !v.ausente) return;
        v.ausente = false;
        if (monitor_) monitor_(v.volta + QStringLiteral(" (") + endereco(v) + QLatin1Char(')'));
        mostrarStatus();
        if (std::none_of(vigiados_.begin(), vigiados_.end(), [](const Vigiado& x) { return x.ausente; }))
            reconexao_.stop();
    }

    // One round of the devices that are away. A serial port that opens is back at once (a link that
    // still leads to the terminal that went away opens hung up, and is not); a connection is back when
    // it is made.
    void reconectar() {
        if (parado_) return;
        for (size_t i = 0; i < vigiados_.size(); ++i) {
            Vigiado& v = vigiados_[i];
            if (!v.ausente) continue;
            if (auto* porta = qobject_cast<TComPort*>(v.dispositivo.data())) {
                if (!porta->open(QIODevice::ReadWrite)) continue;
                if (porta->Desligada()) {
                    porta->close();
                    continue;
                }
                porta->clear();
                if (v.pacote) v.pacote->setComPort(porta);
                voltar(int(i));
            } else if (auto* socket = qobject_cast<TClientSocket*>(v.dispositivo.data())) {
                // An attempt of the last round that has not finished is given up for a new one.
                socket->Close();
                try {
                    socket->Open();
                } catch (...) {
                    // An address that cannot be resolved now is tried again at the next round.
                }
            }
        }
        mostrarStatus();
    }

    // While a device is away the status line says so (again at each round: the worker's own states
    // replace it between boxes); once all are back it shows the worker's last state again.
    void mostrarStatus() {
        if (!status_) return;
        auto it = std::find_if(vigiados_.begin(), vigiados_.end(), [](const Vigiado& v) { return v.ausente; });
        const QString atual = status_->text();
        const bool mostrandoPerda =
            std::any_of(vigiados_.begin(), vigiados_.end(), [&](const Vigiado& v) { return v.perda == atual; });
        if (it != vigiados_.end()) {
            if (atual == it->perda) return;
            if (!mostrandoPerda) statusAnterior_ = atual;
            status_->setText(it->perda);
        } else if (statusAnterior_) {
            if (mostrandoPerda) status_->setText(*statusAnterior_);
            statusAnterior_.reset();
        }
    }

    std::function<void(const QString&)> monitor_;
    QPointer<QLineEdit> status_;
    std::vector<Vigiado> vigiados_;
    QTimer reconexao_;
    std::optional<QString> statusAnterior_;  // the worker's state that a loss message covers
    bool parado_ = false;
};

void Aviso(const QString& texto) { Application().messageBox(QMessageBox::Warning, QString(), texto, QMessageBox::Ok); }

// A start or stop character of the scale's string; code 0 is none.
QString caracterDeCodigo(qint32 codigo) { return codigo > 0 ? QString(QChar(codigo)) : QString(); }

void fecharDispositivos(const QPointer<QObject>& dono, const QPointer<TComPort>& leitor,
                        const QPointer<TComPort>& balanca, const QPointer<TClientSocket>& socket) {
    // Nothing is reopened once the process stops.
    if (auto* d = dynamic_cast<TDonoDispositivos*>(dono.data())) d->Parar();
    // Each device is closed even when another one fails.
    for (QObject* d : {static_cast<QObject*>(leitor.data()), static_cast<QObject*>(balanca.data()),
                       static_cast<QObject*>(socket.data())}) {
        try {
            FecharDispositivo(d);
        } catch (...) {}
    }
}

}  // namespace

TFonteLeituraLeitorBalanca::TFonteLeituraLeitorBalanca(TThreadLeitura& t) : TFonteLeitura(t) {}

TFonteLeituraLeitorBalanca::~TFonteLeituraLeitorBalanca() {
    // The devices are closed and freed while the handlers' buffers still exist.
    delete donoDispositivos.data();
}

void TFonteLeituraLeitorBalanca::Aguardando() {
    if (t_.FEdit) t_.FEdit->setText(QStringLiteral("ERP Disponível - Aguardando..."));
}

void TFonteLeituraLeitorBalanca::Sincronizar() {
    if (t_.FEdit) t_.FEdit->setText(QStringLiteral("Lendo Peso..."));
}

void TFonteLeituraLeitorBalanca::VerificarPerifericos() {
    // 1. Plant enabled for the European Union.
    vHabilitado_UE = t_.configuracao().parametros.integerOrZero(QStringLiteral("HABILITADO_UE")) == 1;

    // 2. The scale items of the workstation, through the thread's own statements.
    copiaQ_Balanca = std::make_unique<db::Query>(QStringLiteral("Data_Base"));
    Q_Balanca = copiaQ_Balanca.get();
    copiaQ_ListaBalanca = std::make_unique<db::Query>(QStringLiteral("Data_Base"));
    Q_ListaBalanca = copiaQ_ListaBalanca.get();
    DefinirModelosDispositivos(*this);

    const qint64 empresa = t_.configuracao().linha.integerOrZero(QStringLiteral("codigo_empresa"));
    const QString estacao = NomeEstacao();
    Q_Balanca->close();
    Q_Balanca->paramByName(QStringLiteral("NOME_ESTACAO")).setAsString(estacao);
    Q_Balanca->paramByName(QStringLiteral("CODIGO_EMPRESA")).setAsInteger(empresa);
    Q_Balanca->open();
    if (Q_Balanca->isEmpty()) {
        Aviso(QStringLiteral("ATENÇÃO! Não existem balanças parametrizadas. Por favor verifique."));
        throw rt::Abort();
    }

    // 3. The devices, with their data handlers.
    // The owner lives on the GUI thread with the thread object; this source frees it.
    auto* dono = new TDonoDispositivos(&t_);
    donoDispositivos = dono;
    ComPortLeitor = new TComPort(dono);
    DataPacketLeitor = new TComDataPacket(dono);
    ComPortBalanca = new TComPort(dono);
    DataPacketBalanca = new TComDataPacket(dono);
    ssClientBalanca = new TClientSocket(dono);
    QObject::connect(DataPacketLeitor.data(), &TComDataPacket::packet, dono,
                     [this](const QString& s) { DataPacketLeitorPacket(s); });
    QObject::connect(DataPacketBalanca.data(), &TComDataPacket::packet, dono,
                     [this](const QString& s) { DataPacketBalancaPacket(s); });
    TClientSocket* socket = ssClientBalanca.data();
    QObject::connect(socket, &QIODevice::readyRead, dono, [this, socket] { ssClientBalancaRead(socket); });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, dono,
                     [this](QAbstractSocket::SocketError erro) { ssClientBalancaError(int(erro)); });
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
    t_.pesagemAtiva = false;
    SetarConfiguracaoBalanca();

    // From here on a device that goes away while the line runs is opened again.
    dono->Vigiar(t_.saidas().monitor, t_.FEdit.data(), ComPortLeitor.data(), DataPacketLeitor.data(),
                 ComPortBalanca.data(), DataPacketBalanca.data(), ssClientBalanca.data());
}

void TFonteLeituraLeitorBalanca::CriaListaBalanca() {
    if (listaBalancaCriada) return;
    listaBalancaCriada = true;
    FListaDeBalanca.clear();
    QObject* dono = donoDispositivos ? donoDispositivos.data() : static_cast<QObject*>(&t_);

    const qint64 empresa = t_.configuracao().linha.integerOrZero(QStringLiteral("codigo_empresa"));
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

QObject* TFonteLeituraLeitorBalanca::ObterDispositivoBalanca(int indice) const {
    if (indice < 0 || indice >= FListaDeBalanca.size())
        throw rt::Error(QStringLiteral("Índice da lista de balanças fora dos limites (%1).").arg(indice));
    return FListaDeBalanca.at(indice).data();
}

void TFonteLeituraLeitorBalanca::SetarConfiguracaoLeitor() {
    AbrirPortaLeitor(ComPortLeitor.data(), DataPacketLeitor.data(), parametroPeriferico);
}

void TFonteLeituraLeitorBalanca::SetarConfiguracaoBalancaGenerica() {
    // The layout selectors (sequence mode, bracket protocol) keep their initial values.
    objBalanca->aplicarConfiguracao(parametroPeriferico);
}

void TFonteLeituraLeitorBalanca::SetarConfiguracaoBalanca() {
    if (parametroPeriferico.balancaComunicacao == QLatin1String("S")) {
        FecharDispositivo(ssClientBalanca.data());
        ComPortBalanca = qobject_cast<TComPort*>(
            ObterDispositivoBalanca(int(Q_Balanca->fieldByName(QStringLiteral("INDICE")).asInteger())));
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

void TFonteLeituraLeitorBalanca::FecharDispositivosThread() {
    t_.pesagemAtiva = false;
    const QPointer<TComPort> leitor = ComPortLeitor, balanca = ComPortBalanca;
    const QPointer<TClientSocket> socket = ssClientBalanca;
    const QPointer<QObject> dono = donoDispositivos;
    if (QThread::currentThread() == t_.thread()) {
        fecharDispositivos(dono, leitor, balanca, socket);
        return;
    }
    // From the run method's final block: the devices belong to the GUI thread, which closes them. The
    // request goes ahead of the thread's end handler, so a restart finds the ports free.
    QMetaObject::invokeMethod(
        &t_, [dono, leitor, balanca, socket] { fecharDispositivos(dono, leitor, balanca, socket); },
        Qt::QueuedConnection);
}

void TFonteLeituraLeitorBalanca::DataPacketLeitorPacket(const QString& Str) {
    vRetornoComPortLeitor.chegou(rt::trim(Str));
}

void TFonteLeituraLeitorBalanca::DataPacketBalancaPacket(const QString& Str) {
    vRetornoComPortBalanca.chegou(rt::trim(Str));
}

void TFonteLeituraLeitorBalanca::ssClientBalancaRead(QTcpSocket* Socket) {
    if (!Socket) return;
    const QByteArray dados = Socket->readAll();
    // The scale sends 8-bit characters.
    if (!dados.isEmpty()) vRetornossClientBalanca.chegou(QString::fromLatin1(dados));
}

void TFonteLeituraLeitorBalanca::ssClientBalancaError(int ErrorCode) { (void)ErrorCode; }

}  // namespace kv
