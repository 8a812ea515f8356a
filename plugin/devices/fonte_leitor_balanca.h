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
    // so do the scale's texts; a packet that came after the box in hand is the next box's and stays.
    void ZerarBuffers() override;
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
    // number format) and Peso_Gravar; empty when no window is open.
    QString LeituraGenerica(TCaixa& caixa, const QString& bruto);
    // One poll of the scale (serial or network, by the configuration); `v` keeps the weight text of the
    // last poll that read one and starts empty for each box.
    void LerBalanca(TCaixa& caixa, QString& v);

    // Statements of the device configuration (made while the run is built).
    db::Query *Q_Balanca = nullptr, *Q_ListaBalanca = nullptr;
    std::unique_ptr<db::Query> copiaQ_Balanca, copiaQ_ListaBalanca;
    // The reader's packets, each with its arrival time, in the order they came; the last text received
    // from the serial scale and from the network scale. Written by the devices' data handlers on the GUI
    // thread, taken by the worker.
    TFilaPacotes vRetornoComPortLeitor;
    TBufferDispositivo vRetornoComPortBalanca, vRetornossClientBalanca;
    // When the packet of the box in hand arrived (TFilaPacotes' clock); none before the first box.
    qint64 chegadaCaixaEmMaos = std::numeric_limits<qint64>::min();
    // Data handlers of the devices (GUI thread). A packet of the barcode reader is queued trimmed with the
    // moment it arrived; one of the serial scale is kept trimmed as the last one received. Text arrived on the network
    // scale's socket is appended to vRetornossClientBalanca, which the weighing takes whole at each poll (a TCP stream
    // is cut into frames by the parser, so no byte may be lost or read twice); it keeps at most MaxTextoBalancaIP
    // characters, the newest. Errors of the network scale's socket are not raised to the operator: a
    // connection that fails shows as a box without weight.
    void DataPacketLeitorPacket(const QString& Str);
    void DataPacketBalancaPacket(const QString& Str);
    void ssClientBalancaRead(QTcpSocket* Socket);
    void ssClientBalancaError(int ErrorCode);
    static constexpr int MaxTextoBalancaIP = 4096;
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
