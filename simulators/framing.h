#pragma once
// Texts the simulated devices send: escapes in start/stop texts, the scale's fixed-position string and
// weights written by people ("12.5kg", "12,5kg", "12500g").
#include <QByteArray>
#include <QChar>
#include <QString>

namespace sim {

// "\r", "\n", "\t", "\0", "\\" and "\xHH" (one or two hex digits) become the bytes they name; other
// characters are taken as Latin-1. A malformed escape is an error.
bool unescape(const QString& text, QByteArray& out, QString* error);
// Bytes for a log line: printable ASCII as is, everything else as \xHH (\r and \n by name).
QString printable(const QByteArray& bytes);

// Layout of the string a scale repeats. Positions are 1-based in the body (without start and stop).
struct ScaleFormat {
    QByteArray start = QByteArray(1, '\x02');
    QByteArray stop = QByteArray(1, '\x03');
    QString body = QStringLiteral("S 000000 kg");  // template: fixed characters of every string
    int weightPos = 3;
    int weightLen = 6;
    int decimals = 3;                  // implied decimals of the weight field
    QChar decimalPoint;                // written into the field when set ("," or ".")
    int stabPos = 1;                   // 0 = the string carries no stability character
    QChar stableChar = QLatin1Char('S');
    QChar unstableChar = QLatin1Char('M');
};

bool validateFormat(const ScaleFormat& f, QString* error);
// The body for a weight in kilograms: the weight field right-aligned with leading zeros, a "-" ahead of
// the digits for a negative weight, nines when the weight does not fit.
QString scaleBody(const ScaleFormat& f, double kg, bool stable);
QByteArray scaleString(const ScaleFormat& f, double kg, bool stable);

// "12.5", "12,5", "12.5kg", "12,5 kg", "12500g" -> kilograms. A bare number is kilograms unless
// `bareIsGrams`.
bool parseWeight(const QString& text, double& kg, QString* error, bool bareIsGrams = false);
// "1500ms", "2s", "2.5s", "1500" (milliseconds).
bool parseDuration(const QString& text, int& ms, QString* error);

}  // namespace sim
