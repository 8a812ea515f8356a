// The shared library's entry points for the host: C linkage, arguments in the host's order. Errors
// that the host must see travel as C++ exceptions (rt::Error and its kind, from the shared runtime).
#include <labels/reimpressao_etiqueta.h>
#include <module/library_main.h>
#include <runtime/errors.h>
#include <window/pesquisa_avulsa.h>
#include <window/relatorio_avulso.h>
#include <window/relatorio_turno.h>
#include <QtGlobal>
#include <cstdio>

#define KV_EXPORT extern "C" __attribute__((visibility("default")))

KV_EXPORT void DBSync(void* /*ignored*/, void* handle, void* /*ignored*/) { kv::DBSync(handle); }

KV_EXPORT void Ex_F_ProducaoAutomatizada(void* /*ignored*/, bool modal) { kv::Ex_F_ProducaoAutomatizada(modal); }

KV_EXPORT void LibExit() { kv::LibExit(); }

namespace {

// Start-up code: runs once when the library is loaded.
__attribute__((constructor)) void carregar() {
    try {
        kv::IniciarModulo();
    } catch (const std::exception& e) {
        // Nothing may escape a loader callback; the exports then report that the module is not started.
        std::fprintf(stderr, "producao_automatizada: %s\n", e.what());
    }
}

// A host that unloads the library without LibExit would leave windows whose code is gone.
__attribute__((destructor)) void descarregar() {
    try {
        kv::LibExit();
    } catch (...) {}
}

}  // namespace

// For trying the lookup dialogs from the host (kavro-host --pesquisa): opens one on a statement over the
// module's database and hands each value of the result to `linha`. 1 when confirmed, 0 when cancelled;
// errors travel as the exports' do.
KV_EXPORT int kvPesquisar(const char* variante, const char* sql, int resultField, int multipla,
                          void (*linha)(const char* texto, void* contexto), void* contexto) {
    kv::TPesquisaAvulsa p;
    p.variante = QString::fromUtf8(variante);
    p.sql = QString::fromUtf8(sql);
    p.resultField = resultField;
    p.multipla = multipla != 0;
    const auto r = kv::AbrirPesquisaAvulsa(p);
    if (!r) return 0;
    for (const auto& t : *r) linha(t.toUtf8().constData(), contexto);
    return 1;
}

// For the host's unattended report runs (kavro-host --report NAME [--pdf FILE] [--screenshot FILE]):
// the report's page count when written to PDF, 0 when previewed; errors travel as the exports' do.
KV_EXPORT int kvRelatorio(const char* nome, const char* pdf, const char* imagem) {
    return kv::AbrirRelatorioAvulso(QString::fromUtf8(nome), QString::fromUtf8(pdf), QString::fromUtf8(imagem));
}

// For the host's unattended shift reports (kavro-host --report turno --data DD/MM/AAAA [--linha N]
// [--de HH:MM --ate HH:MM] [--pdf FILE]): the page count when written to PDF, 0 when previewed.
KV_EXPORT int kvRelatorioTurno(const char* data, int linha, const char* de, const char* ate, const char* pdf,
                               const char* imagem) {
    return kv::AbrirRelatorioTurno(QString::fromUtf8(data), linha, QString::fromUtf8(de), QString::fromUtf8(ate),
                                   QString::fromUtf8(pdf), QString::fromUtf8(imagem));
}

// For trying the error window from the host (kavro-host --erro TEXT): the text goes to the module's
// error handler as an error of the GUI thread would. Returns how many windows were saved to `imagem`.
KV_EXPORT int kvMostrarErro(const char* texto, const char* imagem) {
    return kv::MostrarErroAvulso(QString::fromUtf8(texto), QString::fromUtf8(imagem));
}

// For reprinting a registered box's label unattended (kavro-host --reimprimir NUMERO_CAIXA): the label
// made again from the box lot, the reprint in the event log; `linha` gets the monitor lines and then the
// result. 1 when the label was printed, 0 otherwise; errors travel as the exports' do.
KV_EXPORT int kvReimprimirEtiqueta(const char* numeroCaixa, void (*linha)(const char* texto, void* contexto),
                                   void* contexto) {
    const auto saida = [linha, contexto](const QString& t) {
        if (linha) linha(t.toUtf8().constData(), contexto);
    };
    const kv::TResultadoReimpressao r = kv::ReimprimirEtiquetaAguardando(QString::fromUtf8(numeroCaixa), saida);
    saida(r.mensagem);
    return r.impressa ? 1 : 0;
}
