#pragma once
// A tagged value: Null, integer, floating point, date, text or Boolean.
#include "datetime.h"
#include "errors.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace rt {

enum class VarType { Null, Int, Float, Date, Text, Bool, Bytes };  // Bytes: binary large objects

class Variant {
public:
    Variant() = default;
    Variant(int v) : type_(VarType::Int), i_(v) {}
    Variant(qint64 v) : type_(VarType::Int), i_(v) {}
    Variant(double v) : type_(VarType::Float), f_(v) {}
    Variant(bool v) : type_(VarType::Bool), b_(v) {}
    Variant(const QString& v) : type_(VarType::Text), s_(v) {}
    Variant(const char* v) : type_(VarType::Text), s_(QString::fromUtf8(v)) {}
    Variant(const QByteArray& v) : type_(VarType::Bytes), bytes_(v) {}
    static Variant fromDate(DateTime d) { Variant v; v.type_ = VarType::Date; v.f_ = d; return v; }
    static Variant null() { return {}; }

    VarType type() const { return type_; }
    bool isNull() const { return type_ == VarType::Null; }
    bool isNumeric() const { return type_ == VarType::Int || type_ == VarType::Float; }

    // Conversions; each raises ConvertError when the value has no such form (Null has none but text "").
    qint64 toInt() const;          // floats are rounded half to even, texts parsed
    double toFloat() const;        // texts with the module's decimal separator
    long double toExtended() const;
    DateTime toDateTime() const;   // numbers are days; texts in the short date format
    bool toBool() const;
    QByteArray toBytes() const;    // Bytes as they are, Text as UTF-8, Null empty
    QString toString() const;      // Null -> ""; numbers in the shortest general form; dates as dateTimeToStr

    // Value with its type (for logs and test messages): Null, 5, 12.5, 'text', date(...), true.
    QString debugString() const;

    bool operator==(const Variant& o) const;  // same type and value (Int 5 == Float 5.0)
    bool operator!=(const Variant& o) const { return !(*this == o); }

private:
    VarType type_ = VarType::Null;
    qint64 i_ = 0;
    double f_ = 0;
    bool b_ = false;
    QString s_;
    QByteArray bytes_;
};

// A value that may be Null, as a number: 0 when it is Null, else toFloat() (so a text, blank included, must
// be a number: ConvertError otherwise; numberOrZero is for texts where blank means 0).
double floatOrZero(const Variant& v);

}  // namespace rt
