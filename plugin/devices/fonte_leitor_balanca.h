#pragma once
// The reader-and-scale line's source of box readings: the workstation's barcode reader gives the box
// (everything but the weight), the line's pre-label and line are checked, and the box is weighed on the
// workstation's scale (serial port or network) for the line's weighing time. The devices live on the
// GUI thread, where their data handlers keep the last texts received in this source's buffers; the
// worker only takes those texts. Set-up and closing: dispositivos_thread.cpp; the reading:
// leitura_balanca.cpp.
#include "acquisition/fonte_leitura.h"
#include "devices/Dispositivos.h"
#include "devices/U_RotinaBalanca.h"
#include "devices/buffer_dispositivo.h"

#include <database/query.h>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <limits>
#include <memory>

class QTcpSocket;

namespace kv {

class TFonteLeituraLeitorBalanca : public TFonteLeitura {
public:
    explicit TFonteLeituraLeitorBalanca(TThreadLeitura& t);
    ~TFonteLeituraLeitorBalanca() override;

    void Preparar() override { VerificarPerifericos(); }
    QString LerPesagem(TCaixa& caixa) override { return LerPesagemLeitorBalanca(caixa); }
    void Aguardando() override;   // "ERP Disponível - Aguardando..." on the status line
    void Sincronizar() override;  // "Lendo Peso..." on the status line
    // The per-box reset: the reader's packets that arrived before the box in hand (its leftovers) go, and
    // so does what the scale sent before the next box waiting was read (or before now when none waits); a
    // packet that came after the box in hand is the next box's and stays.
    void ZerarBuffers() override;
    // Drops what the scale sent before the oldest reader packet waiting (or a while ago when none waits).
    void DescartarPesosSemCaixa();
    void Desconectar() override { FecharDispositivosThread(); }
    void Fechar() override { FecharDispositivosThread(); }
    // Closes the reader and the scale (from any thread: the GUI thread closes them).
    void FecharDispositivosThread();

    // Loads the workstation's peripheral configuration and opens the reader and the scale (GUI thread,
    // while the run is built); raises to abort the creation (rt::Abort when the operator was already told).
    void VerificarPerifericos();
    // One device per distinct scale port of the workstation, in the order of Q_ListaBalanca.
    void CriaListaBalanca();
    // The device of FListaDeBalanca at a 0-based index; raises when there is none.
    QObject* ObterDispositivoBalanca(int indice) const;
    // Opens the barcode reader's port with its packet splitter.
    void SetarConfiguracaoLeitor();
    // Copies the string layout of the configuration into the scale string parser.
    void SetarConfiguracaoBalancaGenerica();
    // Picks and opens the scale's device: serial port (with the port search) or network socket.
    void SetarConfiguracaoBalanca();
    // Waits for the reader's packet, checks pre-label and line, weighs the box; returns the box reading.
    QString LerPesagemLeitorBalanca(TCaixa& caixa);
    // Parses one raw scale string while a weighing window is open: the weight as text (kg, the process's
    // number format) and Peso_Gravar; empty when no window is open. `pausar`: rests the configured time
    // (SLEEP) first, as a live poll does.
    QString LeituraGenerica(TCaixa& caixa, const QString& bruto, bool pausar = true);
    // One poll of the scale (serial or network, by the configuration) at `instanteMs` (TFilaPacotes'
    // clock): it sees what the scale sent up to that instant. `v` keeps the weight text of the last poll
    // that read one and starts empty for each box. `aoVivo` false: a poll of a window that has passed
    // while the worker was busy, made at once (see LerPesagemLeitorBalanca).
    void LerBalanca(TCaixa& caixa, QString& v, qint64 instanteMs, bool aoVivo);

    // Statements of the device configuration (made while the run is built).
    db::Query *Q_Balanca = nullptr, *Q_ListaBalanca = nullptr;
    std::unique_ptr<db::Query> copiaQ_Balanca, copiaQ_ListaBalanca;
    // The reader's packets and the scale's (serial packets, or what arrived on the network scale's
    // socket), each with its arrival time, in the order they came. Written by the devices' data handlers
    // on the GUI thread, taken by the worker.
    TFilaPacotes vRetornoComPortLeitor;
    TFilaPacotes vRetornoComPortBalanca{kMaximoPacotesBalanca}, vRetornossClientBalanca{kMaximoPacotesBalanca};
    // When the packet of the box in hand arrived (TFilaPacotes' clock); none before the first box. The
    // box's weighing window opens then.
    qint64 chegadaCaixaEmMaos = std::numeric_limits<qint64>::min();
    // The serial scale's last packet seen by this box's weighing: every poll parses it until a newer one
    // comes (worker only).
    QString ultimaStringBalanca;
    // The scale's last packet this box's weighing has read (TPacoteLido::seq; worker only).
    quint64 cursorBalanca = 0;
    // Data handlers of the devices (GUI thread). A packet of the barcode reader or the serial scale is
    // queued trimmed with the moment it arrived. Text arrived on the network scale's socket is queued as it
    // came; a poll takes what arrived up to its instant whole, since a TCP stream is cut into frames by the
    // parser and no byte may be lost or read twice. Errors of the network scale's socket are not raised to
    // the operator: a connection that fails shows as a box without weight.
    void DataPacketLeitorPacket(const QString& Str);
    void DataPacketBalancaPacket(const QString& Str);
    void ssClientBalancaRead(QTcpSocket* Socket);
    void ssClientBalancaError(int ErrorCode);
    // A scale sends a few dozen strings a second: this keeps well over a minute of them for a box read
    // while the worker was held up.
    static constexpr size_t kMaximoPacotesBalanca = 4096;
    // The run's devices. They live on the GUI thread and are owned by this source: closed and freed
    // with it.
    QPointer<TComPort> ComPortLeitor, ComPortBalanca;
    QPointer<TComDataPacket> DataPacketLeitor, DataPacketBalanca;
    QPointer<TClientSocket> ssClientBalanca;
    QPointer<QObject> donoDispositivos;        // parent of the devices; closes them when it goes
    std::unique_ptr<TBalanca> objBalanca;      // the scale string parser (worker only, once running)
    QList<QPointer<QObject>> FListaDeBalanca;  // serial ports / sockets, one per distinct scale port
    bool listaBalancaCriada = false;
    TParametrizacaoPeriferico parametroPeriferico;
    bool parametrizado = false;
    bool vHabilitado_UE = false;
};

}  // namespace kv
