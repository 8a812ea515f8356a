/*
 * Gives the column and parameter type enums fixed lower-case words. Each switch returns directly
 * for a known type, while Unknown breaks out to the last return, which also catches a number cast
 * from outside the enum.
 */
#include "types.h"

namespace db {

QString fieldTypeName(FieldType t) {
    switch (t) {
    case FieldType::Integer: return QStringLiteral("integer");
    case FieldType::Float: return QStringLiteral("float");
    case FieldType::DateTime: return QStringLiteral("datetime");
    case FieldType::String: return QStringLiteral("string");
    case FieldType::Memo: return QStringLiteral("memo");
    case FieldType::Blob: return QStringLiteral("blob");
    case FieldType::Unknown: break;
    }
    // With no default label above, a compiler can warn when a new enumerator lacks its word.
    return QStringLiteral("unknown");
}

QString paramTypeName(ParamType t) {
    switch (t) {
    case ParamType::Float: return QStringLiteral("float");
    case ParamType::Integer: return QStringLiteral("integer");
    case ParamType::String: return QStringLiteral("string");
    case ParamType::Date: return QStringLiteral("date");
    case ParamType::DateTime: return QStringLiteral("datetime");
    case ParamType::Boolean: return QStringLiteral("boolean");
    case ParamType::Unknown: break;
    }
    return QStringLiteral("unknown");
}

}  // namespace db
