/*
 * Drives a shared library through plain function pointers looked up by name. load() resolves three
 * mandatory entries into members, the calls of the same names go through those members, and
 * unload() runs libExit() before clearing them. The other calls look up their own export each
 * time, so a module lacking one still loads: version() then yields an empty text and the rest
 * raise. Strings cross the boundary as UTF-8, and lists or lines come back through a callback with
 * a `void*` context.
 */
#include "modulelibrary.h"

#include <runtime/errors.h>
#include <QCoreApplication>
#include <QDir>
#include <QStringList>

namespace host {

QString ModuleLibrary::defaultPath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libproducao_automatizada.so"));
}

void ModuleLibrary::load(const QString& path) {
    lib_.setFileName(path);
    // Asks the loader to bind every symbol now, so an unresolved reference fails here with an
    // error text instead of at a later call into the module.
    QLibrary::LoadHints hints = QLibrary::ResolveAllSymbolsHint;
#if defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer the module stays mapped once unloaded: the leak check at the process's end
    // must still see what the module's libraries keep in their own process-wide caches (the print
    // service's client among them) and be able to name the code of a real leak.
    hints |= QLibrary::PreventUnloadHint;
#endif
    lib_.setLoadHints(hints);
    if (!lib_.load())
        throw rt::Error(QStringLiteral("Não foi possível carregar o módulo %1: %2").arg(path, lib_.errorString()));
    dbSync_ = reinterpret_cast<DBSyncFn>(lib_.resolve("DBSync"));
    exProducao_ = reinterpret_cast<ExProducaoFn>(lib_.resolve("Ex_F_ProducaoAutomatizada"));
    libExit_ = reinterpret_cast<LibExitFn>(lib_.resolve("LibExit"));
    // All three entries are mandatory: a single null unloads the library and raises. `exited_` is
    // reset only once this check has passed, which arms libExit() for the newly loaded module.
    if (!dbSync_ || !exProducao_ || !libExit_) {
        lib_.unload();
        throw rt::Error(
            QStringLiteral("O módulo %1 não oferece as entradas DBSync, Ex_F_ProducaoAutomatizada e LibExit.")
                .arg(path));
    }
    exited_ = false;
}

void ModuleLibrary::dbSync(void* connectionHandle) {
    // unload() nulls this pointer, so a call made afterwards raises an error instead of jumping
    // into unmapped code.
    if (!dbSync_) throw rt::Error(QStringLiteral("Módulo não carregado."));
    dbSync_(nullptr, connectionHandle, nullptr);
}

void ModuleLibrary::exProducaoAutomatizada(bool modal) {
    if (!exProducao_) throw rt::Error(QStringLiteral("Módulo não carregado."));
    exProducao_(nullptr, modal);
}

void ModuleLibrary::libExit() {
    if (!libExit_ || exited_) return;
    // Set before the call, so the exit entry is not run again even if it throws or leads back
    // here.
    exited_ = true;
    libExit_();
}

void ModuleLibrary::unload() {
    if (!lib_.isLoaded()) return;
    // Has to come first: libExit() returns at once when its pointer is null, and the module must
    // still be mapped while its exit entry runs.
    libExit();
    dbSync_ = nullptr;
    exProducao_ = nullptr;
    libExit_ = nullptr;
    lib_.unload();
}

QString ModuleLibrary::version() {
    using VersionFn = const char* (*)();
    auto fn = reinterpret_cast<VersionFn>(lib_.resolve("kvModuleVersion"));
    return fn ? QString::fromUtf8(fn()) : QString();
}

bool ModuleLibrary::search(const QString& variant, const QString& sql, int resultField, bool multiple,
                           QStringList& values) {
    using SearchFn = int (*)(const char*, const char*, int, int, void (*)(const char*, void*), void*);
    auto fn = reinterpret_cast<SearchFn>(lib_.resolve("kvPesquisar"));
    if (!fn) throw rt::Error(QStringLiteral("Este módulo não oferece as pesquisas (kvPesquisar)."));
    values.clear();
    // Captures nothing, so it converts to a plain function pointer; the list travels as the
    // `void*` argument.
    const auto add = [](const char* text, void* list) {
        static_cast<QStringList*>(list)->append(QString::fromUtf8(text));
    };
    // The toUtf8() temporaries live until the end of this expression, so the pointers hold during
    // the call and no longer.
    return fn(variant.toUtf8().constData(), sql.toUtf8().constData(), resultField, multiple ? 1 : 0, add, &values) != 0;
}

int ModuleLibrary::report(const QString& name, const QString& pdf, const QString& screenshot) {
    using ReportFn = int (*)(const char*, const char*, const char*);
    auto fn = reinterpret_cast<ReportFn>(lib_.resolve("kvRelatorio"));
    if (!fn) throw rt::Error(QStringLiteral("Este módulo não oferece os relatórios (kvRelatorio)."));
    return fn(name.toUtf8().constData(), pdf.toUtf8().constData(), screenshot.toUtf8().constData());
}

int ModuleLibrary::shiftReport(const QString& day, int line, const QString& from, const QString& to,
                               const QString& pdf, const QString& screenshot) {
    using ShiftFn = int (*)(const char*, int, const char*, const char*, const char*, const char*);
    auto fn = reinterpret_cast<ShiftFn>(lib_.resolve("kvRelatorioTurno"));
    if (!fn) throw rt::Error(QStringLiteral("Este módulo não oferece o relatório de turno (kvRelatorioTurno)."));
    return fn(day.toUtf8().constData(), line, from.toUtf8().constData(), to.toUtf8().constData(),
              pdf.toUtf8().constData(), screenshot.toUtf8().constData());
}

int ModuleLibrary::showError(const QString& text, const QString& screenshot) {
    using ErrorFn = int (*)(const char*, const char*);
    auto fn = reinterpret_cast<ErrorFn>(lib_.resolve("kvMostrarErro"));
    if (!fn) throw rt::Error(QStringLiteral("Este módulo não oferece a janela de erro avulsa (kvMostrarErro)."));
    return fn(text.toUtf8().constData(), screenshot.toUtf8().constData());
}

bool ModuleLibrary::reprint(const QString& boxNumber, const std::function<void(const QString&)>& line) {
    using ReprintFn = int (*)(const char*, void (*)(const char*, void*), void*);
    auto fn = reinterpret_cast<ReprintFn>(lib_.resolve("kvReimprimirEtiqueta"));
    if (!fn)
        throw rt::Error(QStringLiteral("Este módulo não oferece a reimpressão de etiquetas (kvReimprimirEtiqueta)."));
    const auto add = [](const char* text, void* f) {
        (*static_cast<const std::function<void(const QString&)>*>(f))(QString::fromUtf8(text));
    };
    // A `void*` cannot carry const, so it is cast away here and restored inside the callback.
    return fn(boxNumber.toUtf8().constData(), add, const_cast<std::function<void(const QString&)>*>(&line)) != 0;
}

ModuleLibrary::~ModuleLibrary() {
    // An exception leaving the destructor would end the process through std::terminate, so
    // whatever unload() raises is dropped.
    try {
        unload();
    } catch (...) {}
}

}  // namespace host
