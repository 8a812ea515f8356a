#pragma once
// Where the box readings of a run come from: the conveyor's PLC, or the workstation's barcode reader and
// scale. The mode is chosen once, when the run is built (TThreadLeitura::PrepararLeitura, from the line's
// conveyor supplier); the loop then asks its source, never the mode. A source belongs to its run's
// thread object and works on that run's box record and statements.
#include <QString>

namespace kv {

class TThreadLeitura;
struct TCaixa;

class TFonteLeitura {
public:
    explicit TFonteLeitura(TThreadLeitura& t) : t_(t) {}
    virtual ~TFonteLeitura() = default;
    TFonteLeitura(const TFonteLeitura&) = delete;
    TFonteLeitura& operator=(const TFonteLeitura&) = delete;

    // GUI thread, while the run is built: opens the devices or sets up the PLC. May raise to abort the
    // creation of the run.
    virtual void Preparar() = 0;
    // Worker: the next box's reading; empty while there is none (or on a stop). A reading that could not
    // be had leaves its error in the box.
    virtual QString LerPesagem(TCaixa& caixa) = 0;
    // Worker, at the start of each box (the per-box reset): what the devices left since the last box is
    // dropped.
    virtual void ZerarBuffers() {}
    // GUI thread, queued by the worker: ready for the next box / busy with a box.
    virtual void Aguardando() = 0;
    virtual void Sincronizar() = 0;
    // The worker waits until the busy signal has gone out before it handles the box: a line that keeps
    // offering its box until it sees the ERP busy (the PLC) must see it before the worker looks for the
    // next box, or the same box would be read, and refused as used, again. (The signal still goes out on
    // the GUI thread, after the signals queued before it.)
    virtual bool EsperarSinalOcupado() const { return false; }
    // GUI thread, on a stop: the line is told that the ERP is busy; raises when it cannot be told.
    virtual void Parar() {}
    // GUI thread, on a stop: the line's devices are released.
    virtual void Desconectar() = 0;
    // The run method's final block (worker): the line's devices are closed.
    virtual void Fechar() {}
    // A read that failed outright is tried again after a growing pause (a PLC that is gone must not flood
    // the event log); a reader that waits for its next packet needs none.
    virtual bool EsperaAposFalha() const { return false; }

protected:
    TThreadLeitura& t_;
};

}  // namespace kv
