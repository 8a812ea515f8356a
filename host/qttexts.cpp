// Qt's command-line parser speaks English and the offscreen platform comments on what it cannot do; the
// people at the plant read Portuguese and need neither notice.
#include "qttexts.h"

#include <QCoreApplication>
#include <QString>
#include <QTranslator>
#include <cstring>

namespace host {

namespace {

struct Text {
    const char* source;
    const char* portuguese;
};

// The parser's texts (context "QCommandLineParser"), as Qt writes them.
const Text kTexts[] = {
    {"Displays help on commandline options.", "Mostra a ajuda das opções da linha de comando."},
    {"Displays help, including generic Qt options.", "Mostra a ajuda, com as opções gerais do Qt."},
    {"Displays help including Qt specific options.", "Mostra a ajuda, com as opções próprias do Qt."},
    {"Displays version information.", "Mostra a versão."},
    {"Unknown option '%1'.", "Opção desconhecida: '%1'."},
    {"Unknown options: %1.", "Opções desconhecidas: %1."},
    {"Missing value after '%1'.", "Falta o valor depois de '%1'."},
    {"Unexpected value after '%1'.", "Valor inesperado depois de '%1'."},
    {"Usage: %1", "Uso: %1"},
    {"[options]", "[opções]"},
    {"Options:", "Opções:"},
    {"Arguments:", "Argumentos:"},
};

// The Portuguese text of one of the parser's texts; the text itself when there is none.
const char* portugueseCommandLineText(const char* source) {
    for (const Text& t : kTexts)
        if (std::strcmp(t.source, source) == 0) return t.portuguese;
    return source;
}

class CommandLineTranslator : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override {
        if (!context || !source || std::strcmp(context, "QCommandLineParser") != 0) return {};
        const char* t = portugueseCommandLineText(source);
        return t == source ? QString() : QString::fromUtf8(t);
    }
};

QtMessageHandler previousHandler = nullptr;

void filter(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // "QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to ..." and the offscreen platform's
    // "This plugin does not support propagateSizeHints()": nothing anyone can act on.
    if (type == QtWarningMsg && (message.contains(QLatin1String("XDG_RUNTIME_DIR")) ||
                                 message.contains(QLatin1String("does not support propagateSizeHints"))))
        return;
    if (previousHandler) previousHandler(type, context, message);
}

}  // namespace

void installQtMessageFilter() { previousHandler = qInstallMessageHandler(filter); }

void installPortugueseCommandLineTexts(QCoreApplication& app) {
    QCoreApplication::installTranslator(new CommandLineTranslator(&app));
}

}  // namespace host
