#pragma once
// Errors of the module are exceptions carrying a text for the operator (or the server's own text).
#include <QByteArray>
#include <QString>
#include <exception>

namespace rt {

class Error : public std::exception {
public:
    explicit Error(QString message) : msg_(std::move(message)), utf8_(msg_.toUtf8()) {}
    const QString& message() const noexcept { return msg_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString msg_;
    QByteArray utf8_;
};

// The silent abort: the operator has already been told why the action stops; the application's error
// handler shows nothing for it.
class Abort : public Error {
public:
    Abort() : Error(QStringLiteral("Operação cancelada.")) {}
};

// A text or value that cannot be turned into the type asked for.
class ConvertError : public Error {
public:
    using Error::Error;
};

}  // namespace rt
