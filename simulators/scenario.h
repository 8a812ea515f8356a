#pragma once
// Replayable line scenarios: one box per line, as the reader and the scale present it to the workstation.
#include <QChar>
#include <QString>
#include <QStringList>
#include <QVector>

namespace sim {

struct BoxEntry {
    int line = 0;               // line of the scenario file, for messages
    QString produto;            // product code, up to 9 digits
    QString preEtiqueta;        // pre-label number, up to 10 digits
    int pecas = 0;              // pieces, 0 to 99
    double pesoKg = 0;          // what the scale shows
    bool estavel = true;
    int intervaloMs = -1;       // pause before the next box; -1 = the simulator's default
    QChar temperatura = QLatin1Char('0');
    QChar tipoLinha = QLatin1Char('0');
    QString textoLeitor;        // when set, sent by the reader instead of the built text
};

// Parses a whole scenario. Blank lines and everything from "#" on are ignored. On any error the result
// is false and `errors` holds one message per faulty line ("line N: ...").
bool parseScenario(const QString& text, QVector<BoxEntry>& boxes, QStringList& errors);
bool parseBoxLine(const QString& line, BoxEntry& box, QString* error);

// The 25 characters the barcode reader delivers for a box: product code (9), pre-label (10),
// temperature, line type, "%", pieces (2), "%".
QString readerText(const BoxEntry& box);

}  // namespace sim
