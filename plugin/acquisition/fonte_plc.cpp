// The PLC line's source: set-up of the OPC client (library, tag names, connection, items), the box
// reading from the PLC's items, the ready-item writes and the disconnection.
#include "acquisition/fonte_plc.h"
#include "acquisition/codigos_erro.h"
#include "acquisition/opc_client.h"
#include "acquisition/thread_leitura.h"

#include <module/application.h>
#include <module/database_utilities.h>
#include <runtime/errors.h>
#include <runtime/numbers.h>
#include <cstring>

namespace kv {

namespace {

// Slots index myitemhandle and myitemdata directly, and both hold 100 entries. These two therefore
// sit at the top of the arrays, clear of the data slots 0-31, and 99 is the highest index that
// fits.
constexpr int kSlotErp = 98;
constexpr int kSlotCaixaPronta = 99;
constexpr int kTamanhoNome = 100;

// Names travel as 8-bit texts: each character reduced to its low byte, at most 100 characters.
QByteArray texto8bits(const QString& s) {
    // The narrowing loses information above U+00FF: "ã" (U+00E3) becomes byte 0xE3, but "€"
    // (U+20AC) becomes 0xAC, a different character. Tag and server names must stay within Latin-1
    // to arrive unchanged.
    QByteArray r;
    const QString t = s.left(kTamanhoNome);
    r.reserve(t.size());
    for (QChar c : t) r.append(char(c.unicode() & 0xFF));
    return r;
}

// Besides choosing which items get registered, this check keeps EscreverTag and AdicionarTag from
// indexing myitemhandle outside its 100 entries.
bool slotRegistravel(int slot) { return (slot >= 0 && slot <= 31) || slot == kSlotErp || slot == kSlotCaixaPronta; }

// The workstation's tag names.
const char* const kSqlParametrosPLC =
    "select plc_comunicacao, plc_tag_server, plc_tag_identificador, plc_tag_read_item1, plc_tag_write_item1\n"
    "  from kavro_pcp.parametro_balanca\n"
    " where codigo_empresa = :codigo_empresa\n"
    "   and estacao = :estacao";

}  // namespace

TFonteLeituraPLC::TFonteLeituraPLC(TThreadLeitura& t) : TFonteLeitura(t) {}

// Nothing may leave a destructor, so an error while disconnecting is swallowed. After a normal
// stop the handle is already -1 and nothing is done.
TFonteLeituraPLC::~TFonteLeituraPLC() {
    // A run that ended on its own (an exception) still holds its connection.
    try {
        if (opc && myconnectionhandle != -1) DesconectarPLC();
    } catch (...) {}
}

void TFonteLeituraPLC::Aguardando() { EscreverTag(TagWrite, kSlotErp, QStringLiteral("1")); }

void TFonteLeituraPLC::Sincronizar() { EscreverTag(TagWrite, kSlotErp, QStringLiteral("0")); }

void TFonteLeituraPLC::Parar() { EscreverTag(TagWrite, kSlotErp, QStringLiteral("0")); }

void TFonteLeituraPLC::ConfigurarPLC() {
    // This is an index, not a count: the inclusive loop below registers 32 items. LerPesagemPLC
    // has its own fixed bound of 31, so a change here must be made there too.
    QtdeTagLeitura = 31;
    QString erro;
    // Leaves the text in erro for the GravarEvento call that follows it. The flags are set first,
    // so the run is already marked as failed, and not to be restarted, when the event is recorded.
    const auto falhaConfiguracao = [this, &erro](const char* codigo) {
        erro = TextoErro(codigo);
        t_.vErroThread = true;
        t_.vReiniciaThread = false;
        t_.vFalhaConfiguracao = true;
    };

    try {
        opc = std::make_unique<TOpcClient>();
        opc->Carregar();
        Q_ParametrosPLC = std::make_unique<db::Query>(QStringLiteral("Data_Base"));
        Q_ParametrosPLC->setSql(QString::fromUtf8(kSqlParametrosPLC));
        Q_ParametrosPLC->paramByName(QStringLiteral("codigo_empresa")).setAsFloat(t_.configuracao().codigoEmpresa());
        Q_ParametrosPLC->paramByName(QStringLiteral("estacao")).setAsString(t_.configuracao().estacao);
        Q_ParametrosPLC->open();
        // A workstation without a parameter row yields empty names here, not an exception. The
        // failure surfaces later, when AdicionarTag gets no handle for them.
        const auto tag = [this](const char* coluna) {
            return Q_ParametrosPLC->isEmpty() ? QString()
                                              : Q_ParametrosPLC->fieldByName(QString::fromLatin1(coluna)).asString();
        };
        TagServer = tag("plc_tag_server");
        TagIdent = tag("plc_tag_identificador");
        TagRead = tag("plc_tag_read_item1");
        TagWrite = tag("plc_tag_write_item1");
    } catch (const std::exception& e) {
        t_.Monitoragem(QStringLiteral("ERRO: ") + QString::fromUtf8(e.what()));
        falhaConfiguracao("ERROR_9994");
        t_.GravarEvento(TThreadLeitura::TipoEvento::Configuracao, erro);
    }

    // Runs even when the parameters could not be read. Each set-up step catches its own errors,
    // and none of them clears the failure flags, so an earlier failure still counts at the end.
    ConectarServidorOPC(TagServer);

    // AdicionarTag handles its own failures, so one rejected item does not keep the others from
    // being tried. This catch is left with what escapes from there, such as an error raised while
    // recording a failure.
    try {
        AdicionarTag(TagWrite, kSlotErp);
        AdicionarTag(TagIdent, kSlotCaixaPronta);
        // The array index in the tag name equals the slot: with a base of "Box", slot 5 is
        // registered as "Box[5]". LerPesagemPLC relies on this to put the characters in order.
        for (int i = 0; i <= QtdeTagLeitura; ++i)
            AdicionarTag(TagRead + QStringLiteral("[") + QString::number(i) + QStringLiteral("]"), i);
    } catch (const std::exception& e) {
        t_.Monitoragem(QStringLiteral("ERRO: ") + QString::fromUtf8(e.what()));
        falhaConfiguracao("ERROR_9993");
        t_.GravarEvento(TThreadLeitura::TipoEvento::Configuracao, erro);
    }
}

// Never raises an ordinary exception: success or failure shows only in the run's flags and in
// myconnectionhandle. The group added here is the one that every item of the line joins later.
void TFonteLeituraPLC::ConectarServidorOPC(const QString& servidor) {
    try {
        mysvrname = texto8bits(servidor);
        myenablebuf = true;
        mybuffer = kTamanhoNome;
        myrate = 0;
        mydeadband = 0;
        mygroupname.clear();
        mymachinename.clear();
        if (!opc) throw rt::Error(QStringLiteral("Biblioteca OPC não carregada."));
        myconnectionhandle = opc->ConnectOPC(mymachinename, mysvrname, myenablebuf ? -1 : 0);
        mygrouphandle = opc->AddOPCGroup(myconnectionhandle, mygroupname, myrate, mydeadband);
        const int n = std::min(opc->NumberOfOPCItems(myconnectionhandle), int32_t(100));
        myitemlist.clear();
        // k counts from 1 while the library's index starts at 0. A count of zero or less simply
        // leaves the list empty.
        for (int k = 1; k <= n; ++k) {
            char nome[kTamanhoNome + 1];
            // The buffer is one byte longer than the length given to the library and starts
            // zeroed, so a name that fills all 100 characters is still terminated.
            std::memset(nome, 0, sizeof nome);
            opc->GetOPCItemName(myconnectionhandle, k - 1, nome, mybuffer);
            myitemlist << QString::fromLatin1(nome, int(strnlen(nome, kTamanhoNome)));
        }
        if (myconnectionhandle == -1) {
            // The window stops the process: a run whose set-up failed is not started.
            Application().messageBox(QMessageBox::Warning, QStringLiteral(".:: Advertência ::."),
                                     TextoErro("ERROR_9995"), QMessageBox::Ok);
            // Raised only to reach the catch below, which sets the flags and swallows it.
            throw rt::Error(TextoErro("ERROR_9995"));
        }
    } catch (const std::exception&) {
        // No row: the operator was told.
        t_.vErroThread = true;
        t_.vReiniciaThread = false;
        t_.vFalhaConfiguracao = true;
    }
}

void TFonteLeituraPLC::AdicionarTag(const QString& nome, int slot) {
    try {
        // Counts attempts, not registrations: a rejected item is included. DesconectarPLC sets it
        // back to zero.
        ++mynumselecteditems;
        myitemname = texto8bits(nome);
        if (slotRegistravel(slot)) {
            if (!opc) throw rt::Error(QStringLiteral("Biblioteca OPC não carregada."));
            const int32_t h = opc->AddOPCItem(myconnectionhandle, mygrouphandle, myitemname);
            // The server answers an item it does not know (or an empty name) without a handle.
            if (h <= 0) throw rt::Error(QStringLiteral("Item \"%1\" não registrado no servidor OPC.").arg(nome));
            // Stored only after the check, so a rejected item keeps 0 in its slot. The reader
            // refuses such a slot and the disconnection skips it.
            myitemhandle[size_t(slot)] = h;
        }
    } catch (const std::exception& e) {
        t_.Monitoragem(QStringLiteral("ERRO: ") + QString::fromUtf8(e.what()));
        t_.vErroThread = true;
        t_.vReiniciaThread = false;
        t_.vFalhaConfiguracao = true;
        t_.GravarEvento(TThreadLeitura::TipoEvento::ConfiguracaoItem, TextoErro("ERROR_9996"));
    }
}

void TFonteLeituraPLC::EscreverTag(const QString& nome, int slot, const QString& valor) {
    if (!opc || !slotRegistravel(slot)) return;
    // The worker (busy signal) and the GUI thread (ready signal, stop, disconnection) both write: the
    // handles are read under the library's lock, so a disconnection in between leaves no stale handle.
    std::lock_guard<std::recursive_mutex> g(opc->Trava());
    // A ready or busy signal that arrives after the disconnection is dropped without an error.
    if (myconnectionhandle == -1) return;
    // The write's status is the server's business: the PLC sees the value or keeps the previous one.
    opc->WriteOPCItem(myconnectionhandle, mygrouphandle, myitemhandle[size_t(slot)], TOpcClient::ValorTexto(valor), 0);
}

// May be called repeatedly: the handle becomes -1 last, and later calls return early. If a library
// call raises midway, the handle stays set, so the destructor tries again and skips the items
// already removed.
void TFonteLeituraPLC::DesconectarPLC() {
    if (!opc) return;
    std::lock_guard<std::recursive_mutex> g(opc->Trava());
    if (myconnectionhandle == -1) return;
    for (int32_t& h : myitemhandle) {
        if (h > 0) opc->RemoveOPCItem(myconnectionhandle, mygrouphandle, h);
        h = 0;
    }
    opc->RemoveOPCGroup(myconnectionhandle, mygrouphandle);
    opc->DisconnectOPC(myconnectionhandle);
    mynumselecteditems = 0;
    myconnectionhandle = -1;
}

// Reads the box-ready item first and the data items only when it is "1". No box and a failed ready
// read both return an empty text; caixa.vERRO tells them apart.
QString TFonteLeituraPLC::LerPesagemPLC(TCaixa& caixa) {
    QString r;
    t_.Monitoragem(QStringLiteral("Inicio GetValue(PLC)"));

    // The lock is held for one item, not for the whole box, so a stop can disconnect between two
    // items. The next read then finds no connection and raises, which the callers below treat as a
    // stop when Terminated() is set.
    const auto lerSlot = [this](int slot) {
        if (!opc) throw rt::Error(QStringLiteral("Biblioteca OPC não carregada."));
        std::lock_guard<std::recursive_mutex> g(opc->Trava());
        int64_t horario = 0;
        KvOpcValor& v = myitemdata[size_t(slot)];
        // Cleared before the read, so a failed read does not leave the previous box's value in the
        // slot.
        std::memset(&v, 0, sizeof v);
        if (myconnectionhandle == -1 || myitemhandle[size_t(slot)] <= 0)
            throw rt::Error(QStringLiteral("Item %1 do CLP não registrado.").arg(slot));
        const int32_t status =
            opc->ReadOPCItem(myconnectionhandle, mygrouphandle, myitemhandle[size_t(slot)], v, horario, myquality);
        if (status != 0)
            throw rt::Error(QStringLiteral("Falha na leitura do item %1 do CLP (%2).").arg(slot).arg(status));
        opc->ConvertFileTimeToVBDate(horario, mytimestamp);
        return TOpcClient::TextoValor(v);
    };

    QString v;
    try {
        // Stands for "no box". It survives when the read raises, because v takes the new text only
        // after a successful read, and so the data items are left alone.
        v = QStringLiteral("0");
        const QString t = lerSlot(kSlotCaixaPronta);
        t_.Monitoragem(QStringLiteral("DSR = 0 (PLC): ") + t);
        v = t;
        t_.Monitoragem(QStringLiteral("DSR = 1 (PLC): ") + v);
    } catch (const std::exception& e) {
        // A read cut short by a stop request is no failure of the line.
        if (!t_.Terminated()) {
            t_.Monitoragem(QStringLiteral("ERRO: ") + QString::fromUtf8(e.what()));
            caixa.vERRO = TextoErro("ERROR_9996");
        }
    }

    // Only the exact text "1" announces a box; any other value is treated as no box, without an
    // error.
    if (v == QStringLiteral("1")) {
        try {
            for (int i = 0; i <= 31; ++i) {
                const QString t = lerSlot(i);
                if (!t.isEmpty()) {
                    // Each item carries a decimal character code: "65" adds "A", and items "52",
                    // "50" add "42". An empty item adds nothing, so later characters move up. Text
                    // that is not a number, or a code outside 0-65535, ends the reading with an
                    // error.
                    const qint64 codigo = rt::strToInt(t);
                    if (codigo < 0 || codigo > 0xFFFF)
                        throw rt::Error(QStringLiteral("Valor \"%1\" do item %2 não é um caractere.").arg(t).arg(i));
                    r += QChar(char16_t(codigo));
                }
                t_.Monitoragem(QStringLiteral("\"GetValue myitemdata%1\" : valor retornado ").arg(i) + r);
            }
        } catch (const std::exception& e) {
            if (t_.Terminated()) {
                // Half a reading must not be taken for a box, so a stop returns nothing and
                // reports no error. On a real failure the characters read so far are returned,
                // with vERRO set.
                r.clear();
            } else {
                t_.Monitoragem(QStringLiteral("ERRO: ") + QString::fromUtf8(e.what()));
                caixa.vERRO = TextoErro("ERROR_9997");
            }
        }
    }

    t_.Monitoragem(QStringLiteral("\"Final GetValue result\" : valor retornado ") + r);
    return r;
}

}  // namespace kv
