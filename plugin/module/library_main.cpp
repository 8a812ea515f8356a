/*
 * Starts the module, joins it to the host's database session, opens the production window and
 * takes everything down again. IniciarModulo must come first, since DBSync and
 * Ex_F_ProducaoAutomatizada raise an error while DataModule_Library is null. That pointer is the
 * mark of a started module, and LibExit clears it. DBSync supplies the connection handle; without
 * one, the production window connects from the installation settings. Teardown runs from the open
 * production windows to the shared forms and ends with the data module.
 */
#include "library_main.h"

#include "labels/U_GeraEtiquetaProducao.h"

#include "U_Datamodule_Library.h"
#include "U_Erro.h"
#include "application.h"
#include "database_utilities.h"

#include <database/query.h>
#include <runtime/datetime.h>
#include <runtime/formatsettings.h>
#include <runtime/numbers.h>
#include <window/C_PesquisaGlobal.h>
#include <window/C_PesquisaGlobal2.h>
#include <window/C_PesquisaGlobal5.h>
#include <window/C_PesquisaGlobal5Report.h>
#include <window/U_ProducaoAutomatizada.h>
#include <QApplication>
#include <QPointer>
#include <cmath>

namespace kv {

namespace {

// Code that runs during the destructor and tests the global pointer then finds null and not a
// half-destroyed object. A pointer that is already null passes through harmlessly.
template <class T>
void liberar(T*& ref) {
    T* obj = ref;
    ref = nullptr;  // the reference is cleared before its object goes
    delete obj;
}

void exigirIniciado() {
    if (!DataModule_Library) throw rt::Error(QStringLiteral("O módulo de produção automatizada não está iniciado."));
}

}  // namespace

bool moduloIniciado() { return DataModule_Library != nullptr; }

void IniciarModulo() {
    if (moduloIniciado()) return;
    Application().ensureHandle();
    F_PesquisaGlobal = Application().createForm<TF_PesquisaGlobal>();
    F_PesquisaGlobal2 = Application().createForm<TF_PesquisaGlobal2>();
    F_PesquisaGlobal5 = Application().createForm<TF_PesquisaGlobal5>();
    F_PesquisaGlobal5Report = Application().createForm<TF_PesquisaGlobal5Report>();
    F_Erro = Application().createForm<TF_Erro>();
    // Created after the forms because moduloIniciado tests this pointer: if a form fails to build,
    // the module does not count as started.
    DataModule_Library = new TDataModule_Library();
    CriarSecaoCriticaImpressao();
    rt::formatSettings().shortDateFormat = QStringLiteral("dd/mm/yyyy");
}

void DBSync(void* handle) {
    exigirIniciado();
    Application().ensureHandle();
    Application().setOnException([](QObject* sender, const std::exception& e) {
        if (F_Erro)
            F_Erro->Translate(sender, e);
        else
            Application().showException(e);
    });
    // The session is attached once just to read the parameter rows through it, then detached while
    // the parameters are set, and attached again with them in place. Data sets are closed first,
    // as they belong to the previous connection.
    auto& db1 = DataModule_Library->Database1;
    db1.closeDataSets();
    db1.close();
    db1.setHandle(handle);
    const QString parametros = LerParametrosSessao();
    db1.setHandle(nullptr);
    db1.setParamsText(parametros);
    db1.setHandle(handle);
    // A missing or non-numeric LANGUAGE selects language 1.
    const qint64 idioma = rt::strToIntDef(db1.paramValue(QStringLiteral("LANGUAGE")), 1);
    DataModule_Library->siLangDispatcher_Main->setActiveLanguage(int(idioma));
}

bool relogiosCompativeis(double servidor, double local) {
    const double limite = 3.0 * 60 * 60 * 1000;  // 0.125 day in milliseconds
    // The arguments are in days, so the difference is scaled to milliseconds and rounded to drop
    // floating-point noise. A gap of 0.125 day gives 10800000, equal to the limit and accepted;
    // one millisecond more is refused.
    const double diferenca = std::round((servidor - local) * 86400000.0);
    return diferenca <= limite && diferenca >= -limite;
}

void Ex_F_ProducaoAutomatizada(bool modal) {
    exigirIniciado();
    Application().ensureHandle();
    auto& db1 = DataModule_Library->Database1;
    if (!db1.handle())  // no host session handed over: connect from the installation settings
        DataModule_Library->ConectarPelaInstalacao(InstallationSettings::load(InstallationSettings::defaultPath()));

    auto* janela = Application().createForm<TF_ProducaoAutomatizada>();
    F_ProducaoAutomatizada = janela;
    rt::DateTime servidor = 0;
    try {
        // The server is asked for modeless calls too, so a dead connection stops the window before
        // it is shown, although only a modal call compares the clocks.
        servidor = DataServidor();
    } catch (...) {
        delete janela;  // never shown
        throw;
    }
    if (!modal) {
        janela->setAttribute(Qt::WA_DeleteOnClose);
        janela->show();
        return;
    }
    // Frees the modal window on every way out: the clock warning, a normal close and an exception
    // from exec().
    struct Liberar {
        TF_ProducaoAutomatizada* w;
        ~Liberar() { delete w; }
    } liberar{janela};
    if (!relogiosCompativeis(servidor, rt::now())) {
        Application().messageBox(QMessageBox::Warning, QString(),
                                 QStringLiteral("Data/hora do servidor é muito diferente do computador local."),
                                 QMessageBox::Ok);
        return;
    }
    janela->exec();
}

void LibExit() {
    if (!moduloIniciado()) return;
    // Production windows still open would outlive the library's code: they go first.
    if (QApplication::instance()) {
        // Deleting one window may destroy another in the list; its QPointer then turns null, and
        // deleting null does nothing.
        QList<QPointer<TF_ProducaoAutomatizada>> abertas;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<TF_ProducaoAutomatizada*>(w)) abertas << p;
        for (auto& p : abertas) delete p.data();
    }
    // The handler is a lambda of this library that uses F_Erro, so it is taken out before that
    // form is freed.
    Application().setOnException(nullptr);
    // The windows (and with them every worker and its label generators) are gone: no one holds the lock.
    LiberarSecaoCriticaImpressao();
    if (!QApplication::instance()) {
        // Unloaded at process exit after the host's application is gone: widgets can no longer be
        // destroyed; the process is ending anyway.
        F_PesquisaGlobal = nullptr;
        F_PesquisaGlobal2 = nullptr;
        F_PesquisaGlobal5 = nullptr;
        F_PesquisaGlobal5Report = nullptr;
        F_Erro = nullptr;
        liberar(DataModule_Library);
        return;
    }
    liberar(F_PesquisaGlobal);
    liberar(F_PesquisaGlobal2);
    liberar(F_PesquisaGlobal5);
    liberar(F_PesquisaGlobal5Report);
    liberar(F_Erro);
    liberar(DataModule_Library);
    Application().releaseHandle();
}

}  // namespace kv
