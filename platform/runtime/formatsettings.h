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
    // Further pieces of the workstation's regional settings used by the date-time specifiers
    // ("/" and ":" print these separators, "ddddd"/"dddddd" and "t"/"tt" these formats).
    QChar dateSeparator = QLatin1Char('/');
    QChar timeSeparator = QLatin1Char(':');
    QString longDateFormat = QStringLiteral("dddd, d' de 'mmmm' de 'yyyy");
    QString shortTimeFormat = QStringLiteral("hh:nn");
    QString timeAMString = QStringLiteral("AM");
    QString timePMString = QStringLiteral("PM");
    // Two-digit years are placed within this many years before the current year (and the rest after).
    int twoDigitYearCenturyWindow = 50;
};

// The module-wide settings (plant workstations: "," decimal, "." thousands).
FormatSettings& formatSettings();

}  // namespace rt
