/*
 * Wraps the simulator library's C functions in Qt-typed methods for the tests. Construction sets
 * the module's library folder, loads the library and resets it. After that each method looks up
 * its function by name through fn, converts text to UTF-8 and calls it. The object itself holds
 * only the library handle; items, counters and the log are kept on the library's side.
 */
#pragma once
// Drives the PLC simulator library (the OPC client stand-in in the program's folder's "plc-simulado"
// folder): the same shared object is opened here, and the module is pointed at that folder, so both see
// the same items.
#include <acquisition/opc_abi.h>
#include <acquisition/opc_client.h>
#include <dlfcn.h>
#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <string>

namespace kvtest {

class PlcSimulado {
public:
    static QString pasta() {
        return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("plc-simulado"));
    }

    PlcSimulado() {
        kv::TOpcClient::DefinirPastaBiblioteca(pasta());
        const QString caminho = QDir(pasta()).filePath(QStringLiteral(KV_OPC_BIBLIOTECA));
        // RTLD_NOW makes unresolved symbols fail here rather than in the middle of a test.
        // RTLD_LOCAL keeps the names out of the global scope, so fn has to look them up through
        // this handle.
        lib_ = dlopen(caminho.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
        if (!lib_) throw std::runtime_error(std::string("PLC simulator not found: ") + dlerror());
        // A library that is already loaded is not loaded afresh by dlopen, so values from an
        // earlier test could remain without this reset.
        reiniciar();
    }
    ~PlcSimulado() {
        // Gives up this object's reference only. The module's folder setting is not restored here;
        // LinhaFixture does that before destroying the object.
        if (lib_) dlclose(lib_);
    }
    // A copy would close the same handle a second time.
    PlcSimulado(const PlcSimulado&) = delete;
    PlcSimulado& operator=(const PlcSimulado&) = delete;

    // The demo workstation's tag names.
    static const char* ident() { return "Esteira.CaixaPronta"; }
    static const char* erp() { return "Esteira.ErpPronto"; }
    static QString dado(int i) { return QStringLiteral("Esteira.Dados[%1]").arg(i); }

    void reiniciar() { fn<void (*)()>("kvsim_plc_reiniciar")(); }
    // The UTF-8 temporaries live until the end of the full expression, so the pointers are valid
    // only during the call.
    void definirTexto(const QString& item, const QString& v) {
        fn<void (*)(const char*, const char*)>("kvsim_plc_definir_texto")(item.toUtf8().constData(),
                                                                          v.toUtf8().constData());
    }
    void definirInteiro(const QString& item, qint64 v) {
        fn<void (*)(const char*, int64_t)>("kvsim_plc_definir_inteiro")(item.toUtf8().constData(), v);
    }
    void publicarCaixa(const QString& leitura) {
        fn<void (*)(const char*)>("kvsim_plc_publicar_caixa")(leitura.toUtf8().constData());
    }
    QString valor(const QString& item) {
        char b[512];
        fn<int32_t (*)(const char*, char*, int32_t)>("kvsim_plc_valor")(item.toUtf8().constData(), b, sizeof b);
        return QString::fromUtf8(b);
    }
    // A running count, meant to be compared with an earlier value: from 7,
    // LinhaFixture::esperarLeituras(2) waits until it reaches 9.
    quint64 leituras(const QString& item) {
        return fn<uint64_t (*)(const char*)>("kvsim_plc_leituras")(item.toUtf8().constData());
    }
    qint64 ultimaLeituraNs(const QString& item) {
        return fn<int64_t (*)(const char*)>("kvsim_plc_ultima_leitura_ns")(item.toUtf8().constData());
    }
    void recusarConexao(bool r) { fn<void (*)(int32_t)>("kvsim_plc_recusar_conexao")(r ? 1 : 0); }
    void recusarItem(const QString& item) {
        fn<void (*)(const char*)>("kvsim_plc_recusar_item")(item.toUtf8().constData());
    }
    void falharLeitura(const QString& item, bool f) {
        fn<void (*)(const char*, int32_t)>("kvsim_plc_falhar_leitura")(item.toUtf8().constData(), f ? 1 : 0);
    }
    void limparAoOcupar(bool l) { fn<void (*)(int32_t)>("kvsim_plc_limpar_ao_ocupar")(l ? 1 : 0); }
    void entregaUnica(bool u) { fn<void (*)(int32_t)>("kvsim_plc_entrega_unica")(u ? 1 : 0); }
    int conexoes() { return fn<int32_t (*)()>("kvsim_plc_conexoes")(); }
    QStringList diario() {
        // Called twice: with no buffer to learn the size, then to fill a string of that size.
        // Reading through c_str() ends the text at the first NUL, so unused padding does not reach
        // the list.
        auto f = fn<int32_t (*)(char*, int32_t)>("kvsim_plc_diario");
        std::string b(size_t(f(nullptr, 0)), '\0');
        f(b.data(), int32_t(b.size()));
        return QString::fromUtf8(b.c_str()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    void limparDiario() { fn<void (*)()>("kvsim_plc_limpar_diario")(); }
    int alimentador(const QString& arquivo, int intervaloMs) {
        return fn<int32_t (*)(const char*, int32_t)>("kvsim_plc_alimentador")(arquivo.toUtf8().constData(),
                                                                              intervaloMs);
    }
    quint64 caixasEntregues() { return fn<uint64_t (*)()>("kvsim_plc_caixas_entregues")(); }

private:
    // The cast cannot check F against the library, so each signature must match the exported
    // function exactly. A missing name throws when its method is first called, not at load time.
    template <class F>
    F fn(const char* nome) {
        void* p = dlsym(lib_, nome);
        if (!p) throw std::runtime_error(std::string("PLC simulator lacks ") + nome);
        return reinterpret_cast<F>(p);
    }
    void* lib_ = nullptr;
};

}  // namespace kvtest
