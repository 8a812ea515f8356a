#pragma once
// The PLC line's source of box readings: the conveyor's PLC through the OPC client library, with the
// ready/busy handshake on its items.
//
// Handshake: the ERP writes "1" to its ready item (slot 98) when it can take a box and "0" while it
// handles one; the PLC raises its box-ready item (slot 99) to "1" with the box published on the 32
// data items (slots 0-31), one character code each, and clears it when it sees the ERP busy.
#include "acquisition/fonte_leitura.h"
#include "acquisition/opc_abi.h"

#include <database/query.h>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>

namespace kv {

class TOpcClient;

class TFonteLeituraPLC : public TFonteLeitura {
public:
    explicit TFonteLeituraPLC(TThreadLeitura& t);
    ~TFonteLeituraPLC() override;

    void Preparar() override { ConfigurarPLC(); }
    QString LerPesagem(TCaixa& caixa) override { return LerPesagemPLC(caixa); }
    void Aguardando() override;   // "1" on the ERP's ready item
    void Sincronizar() override;  // "0" on the ERP's ready item
    bool EsperarSinalOcupado() const override { return true; }
    void Parar() override;  // "0" on the ERP's ready item
    void Desconectar() override { DesconectarPLC(); }
    bool EsperaAposFalha() const override { return true; }

    QString LerPesagemPLC(TCaixa& caixa);
    // Set-up of a PLC line, while the run is built (GUI thread): the client library, the tag names, the
    // connection and the 34 items. Failures are logged and flagged, never raised.
    void ConfigurarPLC();
    void ConectarServidorOPC(const QString& servidor);
    void AdicionarTag(const QString& nome, int slot);
    // Writes a text to the item of a slot (the name is not used); raises when the library cannot be called.
    void EscreverTag(const QString& nome, int slot, const QString& valor);
    // Removes the items and the group and disconnects (when connected).
    void DesconectarPLC();

    QString TagServer, TagIdent, TagRead, TagWrite;  // server, box-ready item, data items' base, ERP-ready item
    std::unique_ptr<db::Query> Q_ParametrosPLC;      // the workstation's tag names (made by ConfigurarPLC)
    int QtdeTagLeitura = 31;                         // highest data slot
    std::unique_ptr<TOpcClient> opc;                 // the client library, with the lock of every call
    int32_t myconnectionhandle = -1;                 // -1: not connected
    int32_t mygrouphandle = 0;
    qint16 mynumselecteditems = 0;
    std::array<int32_t, 100> myitemhandle{};   // by slot: 0-31 data, 98 ERP ready, 99 box ready
    std::array<KvOpcValor, 100> myitemdata{};  // last value read, by slot
    int32_t myquality = 0;
    double mytimestamp = 0;
    QByteArray mysvrname, mymachinename, myitemname, mygroupname;
    QStringList myitemlist;
    int32_t myrate = 0;
    float mydeadband = 0;
    bool myenablebuf = true;
    qint16 mybuffer = 100;
};

}  // namespace kv
