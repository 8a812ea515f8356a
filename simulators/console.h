#pragma once
// What the three simulator programs share on the command line: output that a script can follow line by
// line, commands read from standard input, a clean exit on Ctrl+C, and the scale string options.
#include "framing.h"

#include <QObject>
#include <QString>

class QCommandLineParser;
class QCoreApplication;
class QSocketNotifier;

namespace sim {

void say(const QString& line);   // standard output, flushed at once
void warn(const QString& line);  // standard error

// Reads standard input line by line without blocking the event loop.
class LineInput : public QObject {
    Q_OBJECT
public:
    explicit LineInput(QObject* parent = nullptr);
signals:
    void line(const QString& text);
    void finished();
private:
    void readAvailable();
    QSocketNotifier* notifier_ = nullptr;
    QByteArray pending_;
};

// SIGINT, SIGTERM and SIGHUP end the event loop normally, so links and ports are cleaned up.
void quitOnSignals(QCoreApplication& app);

void addScaleFormatOptions(QCommandLineParser& parser);
bool readScaleFormat(const QCommandLineParser& parser, ScaleFormat& format, QString* error);
QString describeScaleFormat(const ScaleFormat& format);

}  // namespace sim
