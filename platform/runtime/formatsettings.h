#pragma once
// The module's formatting settings: the workstation's separators and the short date format.
// One process-wide instance, set once at load and by tests; read from every thread.
#include <QChar>
#include <QString>

namespace rt {

struct FormatSettings {
    QChar decimalSeparator = QLatin1Char(',');
    QChar thousandSeparator = QLatin1Char('.');
    QString shortDateFormat = QStringLiteral("dd/mm/yyyy");
    QString longTimeFormat = QStringLiteral("hh:nn:ss");
};

// The module-wide settings (plant workstations: "," decimal, "." thousands).
FormatSettings& formatSettings();

}  // namespace rt
