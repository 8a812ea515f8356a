/*
 * Supplies the process with a Qt application when it has none, carries escaped errors to a handler
 * or a box, and shows message boxes with localised texts. handleException passes an error to the
 * handler set in onException_, and to showException when there is none or it fails. showException
 * goes through messageBox, which calls ensureHandle itself. ownApp_ is set only for an application
 * created here, and that alone is what releaseHandle deletes.
 */
#include "application.h"

#include "localizer.h"

#include <runtime/errors.h>
#include <QAbstractButton>
#include <QApplication>
#include <QtDebug>

namespace kv {

namespace {

// QApplication keeps a reference to argc and the argv pointer for its whole life, so both must be
// static and not locals of ensureHandle.
int gArgc = 1;
char gArgv0[] = "producao_automatizada";
char* gArgv[] = {gArgv0, nullptr};

// Rethrows to recover the type. rt::Error has to be caught before std::exception, its base, or its
// own message would not be used.
QString textOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const rt::Error& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Erro desconhecido.");
    }
}

}  // namespace

TApplication& Application() {
    static TApplication app;
    return app;
}

void TApplication::ensureHandle() {
    if (QCoreApplication::instance()) {
        // Qt allows one application object per process, so a host with a non-graphical one cannot
        // be given a second; the call fails instead.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            throw rt::Error(
                QStringLiteral("O programa hospedeiro não oferece uma aplicação gráfica para as janelas do módulo."));
        return;
    }
    ownApp_ = new QApplication(gArgc, gArgv);
}

void TApplication::releaseHandle() {
    if (!ownApp_) return;
    delete ownApp_;
    // Makes a second call do nothing and lets ensureHandle create a new application later.
    ownApp_ = nullptr;
}

void TApplication::handleException(QObject* sender, std::exception_ptr error) noexcept {
    // This first pass only filters out rt::Abort; other errors fall through to the handling below.
    try {
        std::rethrow_exception(error);
    } catch (const rt::Abort&) {
        return;  // silent: the operator was already told
    } catch (...) {}
    const QString text = textOf(error);
    if (onException_) {
        // The handler is called again for an error raised while it runs (from a modal loop it opened):
        // it queues such errors itself, so none is lost and nothing recurses.
        QString falhaDoTratador;
        try {
            // The inner try turns the stored error back into a reference for the handler, wrapping
            // types outside std::exception in rt::Error. What the handler throws leaves these
            // catch clauses and lands in the outer one.
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                onException_(sender, e);
            } catch (...) {
                onException_(sender, rt::Error(text));
            }
            return;
        } catch (...) {
            // The handler itself failed: the plain error box, with the original text and the handler's.
            falhaDoTratador = textOf(std::current_exception());
        }
        showException(rt::Error(text + QStringLiteral("\n\n") + falhaDoTratador));
        return;
    }
    showException(rt::Error(text));
}

void TApplication::showException(const std::exception& e) noexcept {
    try {
        const auto* re = dynamic_cast<const rt::Error*>(&e);
        const QString text = re ? re->message() : QString::fromUtf8(e.what());
        // Without a graphical application the text goes to the log; this test also keeps
        // messageBox from creating an application just to report an error.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
            qWarning().noquote() << text;
            return;
        }
        messageBox(QMessageBox::Critical, QString(), text, QMessageBox::Ok);
    } catch (...) {
        qWarning("Erro ao exibir a mensagem de erro.");
    }
}

QMessageBox::StandardButton TApplication::messageBox(QMessageBox::Icon icon, const QString& caption,
                                                     const QString& text, QMessageBox::StandardButtons buttons) {
    ensureHandle();
    QString title = caption;
    if (title.isEmpty()) {
        switch (icon) {
            case QMessageBox::Warning:
                title = cxText(QStringLiteral("Dialog.Warning"));
                break;
            case QMessageBox::Critical:
                title = cxText(QStringLiteral("Dialog.Error"));
                break;
            case QMessageBox::Question:
                title = cxText(QStringLiteral("Dialog.Confirmation"));
                break;
            default:
                title = cxText(QStringLiteral("Dialog.Information"));
                break;
        }
    }
    // The active window becomes the parent, which keeps the box above it; with none active the box
    // stands alone.
    QMessageBox box(icon, title, text, buttons, QApplication::activeWindow());
    static const struct {
        QMessageBox::StandardButton button;
        const char* key;
    } kButtons[] = {
        {QMessageBox::Ok, "Dialog.OK"},         {QMessageBox::Cancel, "Dialog.Cancel"},
        {QMessageBox::Yes, "Dialog.Yes"},       {QMessageBox::No, "Dialog.No"},
        {QMessageBox::Abort, "Dialog.Abort"},   {QMessageBox::Retry, "Dialog.Retry"},
        {QMessageBox::Ignore, "Dialog.Ignore"}, {QMessageBox::Close, "Dialog.Close"},
    };
    // box.button() is null for buttons not asked for, so only those present are relabelled.
    for (const auto& b : kButtons)
        if (auto* btn = box.button(b.button)) btn->setText(cxText(QString::fromLatin1(b.key)));
    box.exec();
    auto* clicked = box.clickedButton();
    // The answer comes from the button's role in the box and not from its text, so translation
    // does not affect it.
    return clicked ? box.standardButton(clicked) : QMessageBox::NoButton;
}

}  // namespace kv
