/*
 * Loads the OPC client library at run time and passes the module's calls on to its C entry points.
 * Carregar picks the folder, opens the file and stores one function pointer per operation, and has
 * to succeed before an operation can be called. Each operation then takes the object's lock, has
 * exigir check its pointer, and hands back the library's own result without judging it. Two
 * helpers turn the library's tagged values into text and text into such a value.
 */
#include "acquisition/opc_client.h"

#include <dlfcn.h>
#include <runtime/errors.h>
#include <runtime/numbers.h>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstring>

namespace kv {

namespace {

// Shared by every binding in the process, so it has its own lock: the static functions below have
// no object whose lock they could take.
std::mutex pastaTrava;
QString pastaDefinida;

}  // namespace

TOpcClient::~TOpcClient() {
    // The library stays mapped (it is opened with RTLD_NODELETE): a client library may keep threads of
    // its own running after the last disconnection.
    if (lib_) dlclose(lib_);
}

QString TOpcClient::NomeBiblioteca() { return QStringLiteral(KV_OPC_BIBLIOTECA); }

// The first hit wins: a folder set by DefinirPastaBiblioteca, then the environment variable, then
// the program's folder.
QString TOpcClient::PastaBiblioteca() {
    {
        std::lock_guard<std::mutex> g(pastaTrava);
        if (!pastaDefinida.isEmpty()) return pastaDefinida;
    }
    const QString doAmbiente = qEnvironmentVariable("KV_OPC_PASTA");
    if (!doAmbiente.isEmpty()) return doAmbiente;
    return QCoreApplication::applicationDirPath();
}

// Takes effect at the next load; a binding that has already loaded its library keeps it.
void TOpcClient::DefinirPastaBiblioteca(const QString& pasta) {
    std::lock_guard<std::mutex> g(pastaTrava);
    pastaDefinida = pasta;
}

// A failed load leaves lib_ null, so a later call tries again from the start; after a successful
// one, further calls return at once.
void TOpcClient::Carregar() {
    std::lock_guard<std::recursive_mutex> g(trava_);
    if (lib_) return;
    const QString caminho = QDir(PastaBiblioteca()).filePath(NomeBiblioteca());
    if (!QFileInfo::exists(caminho))
        throw rt::Error(
            QStringLiteral("Ocorreu uma falha na carga da biblioteca dinâmica \"%1\"!").arg(NomeBiblioteca()));
    // RTLD_NOW makes a library with unresolved functions fail here instead of in the middle of a
    // run, and RTLD_LOCAL keeps its symbols from being used by libraries loaded later.
    void* lib = dlopen(QFile::encodeName(caminho).constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!lib) {
        // dlerror may return null, and then the path stands in as the message.
        const char* erro = dlerror();
        throw rt::Error(erro ? QString::fromLocal8Bit(erro) : caminho);
    }
    lib_ = lib;
    const auto buscar = [lib](const char* nome) { return dlsym(lib, nome); };
    connect_ = reinterpret_cast<KvConnectOPC>(buscar("ConnectOPC"));
    addGroup_ = reinterpret_cast<KvAddOPCGroup>(buscar("AddOPCGroup"));
    numberOfItems_ = reinterpret_cast<KvNumberOfOPCItems>(buscar("NumberOfOPCItems"));
    getItemName_ = reinterpret_cast<KvGetOPCItemName>(buscar("GetOPCItemName"));
    addItem_ = reinterpret_cast<KvAddOPCItem>(buscar("AddOPCItem"));
    readItem_ = reinterpret_cast<KvReadOPCItem>(buscar("ReadOPCItem"));
    convertFileTime_ = reinterpret_cast<KvConvertFileTimeToVBDate>(buscar("ConvertFileTimeToVBDate"));
    writeItem_ = reinterpret_cast<KvWriteOPCItem>(buscar("WriteOPCItem"));
    removeItem_ = reinterpret_cast<KvRemoveOPCItem>(buscar("RemoveOPCItem"));
    removeGroup_ = reinterpret_cast<KvRemoveOPCGroup>(buscar("RemoveOPCGroup"));
    disconnect_ = reinterpret_cast<KvDisconnectOPC>(buscar("DisconnectOPC"));
}

// Returns the pointer with its own type, so the caller can call it directly. The caller must
// already hold trava_, under which Carregar sets these pointers.
template <class F>
F TOpcClient::exigir(F f, const char* nome) const {
    if (!lib_)
        throw rt::Error(QStringLiteral("Biblioteca \"%1\" não carregada: operação %2 indisponível.")
                            .arg(NomeBiblioteca(), QLatin1String(nome)));
    if (!f)
        throw rt::Error(QStringLiteral("A biblioteca \"%1\" não oferece a operação %2.")
                            .arg(NomeBiblioteca(), QLatin1String(nome)));
    return f;
}

// A refused connection comes back as -1 and raises nothing here, so the caller has to test the
// handle.
int32_t TOpcClient::ConnectOPC(const QByteArray& maquina, const QByteArray& servidor, int32_t bufferizar) {
    std::lock_guard<std::recursive_mutex> g(trava_);
    return exigir(connect_, "ConnectOPC")(maquina.constData(), servidor.constData(), bufferizar);
}

// The library gets the addresses of taxa and bandaMorta and may change the caller's values.
int32_t TOpcClient::AddOPCGroup(int32_t conexao, const QByteArray& grupo, int32_t& taxa, float& bandaMorta) {
    std::lock_guard<std::recursive_mutex> g(trava_);
    return exigir(addGroup_, "AddOPCGroup")(conexao, grupo.constData(), &taxa, &bandaMorta);
}

int32_t TOpcClient::NumberOfOPCItems(int32_t conexao) {
    std::lock_guard<std::recursive_mutex> g(trava_);
    return exigir(numberOfItems_, "NumberOfOPCItems")(conexao);
}

int32_t TOpcClient::GetOPCItemName(int32_t conexao, int32_t indice, char* nome, int32_t tamanho) {
    std::lock_guard<std::recursive_mutex> g(trava_);
    return exigir(getItemName_, "GetOPCItemName")(conexao, indice, nome, tamanho);
}

int32_t TOpcClient::AddOPCItem(int32_t conexao, int32_t grupo, const QByteArray& item) {
    std::lock_guard<std::recursive_mutex> g(trava_);
    return exigir(addItem_, "AddOPCItem")(conexao, grupo, item.constData());
}

// An exception means only that the library or the operation is missing; a failed read shows in the
// returned status.
int32_t TOpcClient::ReadOPCItem(int32_t conexao, int32_t grupo, int32_t item, KvOpcValor& valor,
                                int64_t& horarioArquivo, int32_t& qualidade) {
    std::lock_guard<std::recursive_mutex> g(trava_);
    return exigir(readItem_, "ReadOPCItem")(conexao, grupo, item, &valor, &horarioArquivo, &qualidade);
}

int32_t TOpcClient::ConvertFileTimeToVBDate(int64_t horarioArquivo, double& data) {
    std::lock_guard<std::recursive_mutex> g(trava_);
    return exigir(convertFileTime_, "ConvertFileTimeToVBDate")(&horarioArquivo, &data);
}

int32_t TOpcClient::WriteOPCItem(int32_t conexao, int32_t grupo, int32_t item, const KvOpcValor& valor,
                                 int32_t opcoes) {
    std::lock_guard<std::recursive_mutex> g(trava_);
    return exigir(writeItem_, "WriteOPCItem")(conexao, grupo, item, &valor, opcoes);
}

int32_t TOpcClient::RemoveOPCItem(int32_t conexao, int32_t grupo, int32_t item) {
    std::lock_guard<std::recursive_mutex> g(trava_);
    return exigir(removeItem_, "RemoveOPCItem")(conexao, grupo, item);
}

int32_t TOpcClient::RemoveOPCGroup(int32_t conexao, int32_t grupo) {
    std::lock_guard<std::recursive_mutex> g(trava_);
    return exigir(removeGroup_, "RemoveOPCGroup")(conexao, grupo);
}

// Ends the connection but keeps the library loaded, so ConnectOPC can follow without another
// Carregar.
int32_t TOpcClient::DisconnectOPC(int32_t conexao) {
    std::lock_guard<std::recursive_mutex> g(trava_);
    return exigir(disconnect_, "DisconnectOPC")(conexao);
}

QString TOpcClient::TextoValor(const KvOpcValor& valor) {
    switch (valor.tipo) {
        case KV_OPC_INTEIRO:
            return QString::number(valor.inteiro);
        case KV_OPC_REAL:
            return rt::floatToStr(valor.real);
        case KV_OPC_BOOLEANO:
            return valor.inteiro ? QStringLiteral("True") : QStringLiteral("False");
        case KV_OPC_TEXTO:
            // strnlen stops at the end of the array, so a text that fills all 256 bytes without a
            // terminator is not read past it.
            return QString::fromUtf8(valor.texto, int(strnlen(valor.texto, sizeof valor.texto)));
        // Covers empty, null and unknown tags alike.
        default:
            return {};
    }
}

KvOpcValor TOpcClient::ValorTexto(const QString& texto) {
    KvOpcValor v;
    std::memset(&v, 0, sizeof v);
    v.tipo = KV_OPC_TEXTO;
    const QByteArray b = texto.toUtf8();
    // Copies at most 255 bytes: of a 300-byte text the first 255 are kept, and the last byte stays
    // zero from the memset as the terminator.
    std::memcpy(v.texto, b.constData(), size_t(std::min<qsizetype>(b.size(), sizeof v.texto - 1)));
    return v;
}

}  // namespace kv
