#pragma once
// The binding to the OPC client library: the library is loaded at run time from the host program's
// folder and its operations are looked up by name. Every call goes through the one lock of the binding,
// so that no two calls overlap (reads come from the acquisition thread, writes and the disconnection
// from the window). When the library did not load or an operation is missing, calling that operation
// raises an error like any failed read or write; nothing is ever called through a missing entry.
#include "acquisition/opc_abi.h"

#include <QByteArray>
#include <QString>
#include <mutex>

namespace kv {

class TOpcClient {
public:
    TOpcClient() = default;
    ~TOpcClient();
    TOpcClient(const TOpcClient&) = delete;
    TOpcClient& operator=(const TOpcClient&) = delete;

    // File name of the library, and the folder it is loaded from: the host program's folder, unless a
    // folder was set for the process (commissioning tools and tests), or named by $KV_OPC_PASTA (the PLC
    // stand-in of the demonstrations, say).
    static QString NomeBiblioteca();
    static QString PastaBiblioteca();
    static void DefinirPastaBiblioteca(const QString& pasta);  // empty: back to the program's folder

    // Loads the library and looks up its operations; raises when the file is missing ("Ocorreu uma
    // falha na carga da biblioteca dinâmica ...") or the system refuses it (the system's own text).
    // A missing operation is not an error here: that operation fails when it is called.
    void Carregar();
    bool Carregada() const { return lib_ != nullptr; }

    int32_t ConnectOPC(const QByteArray& maquina, const QByteArray& servidor, int32_t bufferizar);
    int32_t AddOPCGroup(int32_t conexao, const QByteArray& grupo, int32_t& taxa, float& bandaMorta);
    int32_t NumberOfOPCItems(int32_t conexao);
    int32_t GetOPCItemName(int32_t conexao, int32_t indice, char* nome, int32_t tamanho);
    int32_t AddOPCItem(int32_t conexao, int32_t grupo, const QByteArray& item);
    int32_t ReadOPCItem(int32_t conexao, int32_t grupo, int32_t item, KvOpcValor& valor, int64_t& horarioArquivo,
                        int32_t& qualidade);
    int32_t ConvertFileTimeToVBDate(int64_t horarioArquivo, double& data);
    int32_t WriteOPCItem(int32_t conexao, int32_t grupo, int32_t item, const KvOpcValor& valor, int32_t opcoes);
    int32_t RemoveOPCItem(int32_t conexao, int32_t grupo, int32_t item);
    int32_t RemoveOPCGroup(int32_t conexao, int32_t grupo);
    int32_t DisconnectOPC(int32_t conexao);

    // The binding's lock, for a sequence of calls that must not be interleaved with others (the
    // disconnection); the operations take it too (it is recursive).
    std::recursive_mutex& Trava() { return trava_; }

    // Values as the module reads them: empty for no value or null, numbers in the shortest general
    // form, Booleans as "True"/"False", texts as they are.
    static QString TextoValor(const KvOpcValor& valor);
    static KvOpcValor ValorTexto(const QString& texto);

private:
    template <class F>
    F exigir(F f, const char* nome) const;

    void* lib_ = nullptr;
    std::recursive_mutex trava_;
    KvConnectOPC connect_ = nullptr;
    KvAddOPCGroup addGroup_ = nullptr;
    KvNumberOfOPCItems numberOfItems_ = nullptr;
    KvGetOPCItemName getItemName_ = nullptr;
    KvAddOPCItem addItem_ = nullptr;
    KvReadOPCItem readItem_ = nullptr;
    KvConvertFileTimeToVBDate convertFileTime_ = nullptr;
    KvWriteOPCItem writeItem_ = nullptr;
    KvRemoveOPCItem removeItem_ = nullptr;
    KvRemoveOPCGroup removeGroup_ = nullptr;
    KvDisconnectOPC disconnect_ = nullptr;
};

}  // namespace kv
