#pragma once
// The production module as the host sees it: a shared library beside the host's executable, loaded with
// the platform loader, with its three entry points resolved by name.
#include <QLibrary>
#include <QString>
#include <functional>

namespace host {

class ModuleLibrary {
public:
    using DBSyncFn = void (*)(void*, void*, void*);
    using ExProducaoFn = void (*)(void*, bool);
    using LibExitFn = void (*)();

    static QString defaultPath();  // libproducao_automatizada.so in the host's own folder

    // Loads the library (its start-up code runs) and resolves the exports; raises rt::Error otherwise.
    void load(const QString& path = defaultPath());
    bool loaded() const { return lib_.isLoaded(); }

    // The calls in the module's order: DBSync before the first window, LibExit before unloading.
    void dbSync(void* connectionHandle);
    void exProducaoAutomatizada(bool modal);
    void libExit();
    void unload();      // calls LibExit first when the host has not
    QString version();  // the module's version text, "" when it has none
    // Opens one of the module's lookup dialogs on a statement (variant "1", "2", "5" or "5report");
    // the chosen values, or false when the dialog was cancelled.
    bool search(const QString& variant, const QString& sql, int resultField, bool multiple, QStringList& values);

    // Opens one of the module's reports ("erros"): to a PDF file when `pdf` is given (returns its page
    // count), else in the preview (with `screenshot`, saved and closed once shown).
    int report(const QString& name, const QString& pdf, const QString& screenshot);
    // The shift report of a line (0: every line) on a day "DD/MM/AAAA", between two times "HH:MM" or
    // for the whole day (both empty); as report().
    int shiftReport(const QString& day, int line, const QString& from, const QString& to, const QString& pdf,
                    const QString& screenshot);
    // Hands a text to the module's error handler, as an error of its windows; returns how many of the
    // windows it showed were saved to `screenshot`.
    int showError(const QString& text, const QString& screenshot);
    // Reprints the label of the registered box with this number; `line` gets the module's monitor lines
    // and its result. True when the label was printed.
    bool reprint(const QString& boxNumber, const std::function<void(const QString&)>& line);

    ~ModuleLibrary();

private:
    QLibrary lib_;
    DBSyncFn dbSync_ = nullptr;
    ExProducaoFn exProducao_ = nullptr;
    LibExitFn libExit_ = nullptr;
    bool exited_ = false;
};

}  // namespace host
