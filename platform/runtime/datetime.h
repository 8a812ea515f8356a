#pragma once
// Date-times as days since 30 December 1899 (the fraction is the time of day).
#include "formatsettings.h"

#include <QDateTime>
#include <QString>

namespace rt {

using DateTime = double;

DateTime encodeDate(int year, int month, int day);                 // throws ConvertError on an invalid date
DateTime encodeTime(int hour, int minute, int second, int msec = 0);
DateTime encodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec = 0);
void decodeDate(DateTime value, int& year, int& month, int& day);
void decodeTime(DateTime value, int& hour, int& minute, int& second, int& msec);
DateTime dateOf(DateTime value);   // the day, time removed
DateTime timeOf(DateTime value);   // the time of day only
DateTime now();                    // local clock of the workstation

DateTime fromQDateTime(const QDateTime& value);  // local time, no zone arithmetic
QDateTime toQDateTime(DateTime value);
DateTime fromQDate(const QDate& value);
QDate toQDate(DateTime value);

// Formats with the runtime's date-time specifiers: d dd ddd dddd m mm mmm mmmm yy yyyy h hh n nn s ss z zzz
// am/pm, "/" (date separator), ":" (time separator), quoted literals; "m"/"mm" right after an "h"/"hh"
// mean minutes. Letter case is ignored ("DDMMYY_HH_NN_SS").
QString formatDateTime(const QString& format, DateTime value, const FormatSettings& fs = formatSettings());
QString dateToStr(DateTime value, const FormatSettings& fs = formatSettings());       // short date format
QString dateTimeToStr(DateTime value, const FormatSettings& fs = formatSettings());   // date, and time when not midnight
// Texts in the workstation's short date format (day, month and year in its order, the date separator,
// two-digit years in the century window), errors in the system's words: the one parser of dates typed or
// read on the workstation. The database's date masks (TO_DATE, the server's conversions) are another
// language with the server's errors, and live with the engine.
DateTime strToDate(const QString& text, const FormatSettings& fs = formatSettings());  // throws ConvertError
DateTime strToDateTime(const QString& text, const FormatSettings& fs = formatSettings());  // throws ConvertError
QString timeToStr(DateTime value, const FormatSettings& fs = formatSettings());       // long time format
bool tryStrToDate(const QString& text, DateTime& value, const FormatSettings& fs = formatSettings());
bool tryStrToDateTime(const QString& text, DateTime& value, const FormatSettings& fs = formatSettings());
int dayOfWeek(DateTime value);     // 1 = Sunday ... 7 = Saturday

// A negative date-time counts its days toward zero and its fraction is still the time of day:
// -1.25 is 29/12/1899 06:00. Decoding rounds to the millisecond first (carrying into the next second,
// minute, hour and day), so a value a fraction of a millisecond short of midnight is the next day.
// Values outside the years 1 to 9999, infinities and NaN raise ConvertError.

}  // namespace rt
