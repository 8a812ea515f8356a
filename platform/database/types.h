#pragma once
// Values that travel between the access layer and an engine.
#include "../runtime/errors.h"
#include "../runtime/variant.h"

#include <QString>
#include <QVector>

namespace db {

// An error reported by the database; its message is the server's text.
class DatabaseError : public rt::Error {
public:
    using rt::Error::Error;
};

// Another user of the database holds a lock that the statement needs; nothing of the statement was
// applied, so it may be tried again once the lock is gone.
class LockBusyError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// The connection to the database server was lost (a restart, a network cut, the session ended by the
// administrator): a unit of work that was open is gone with it, nothing of it stayed, and it may be done
// again once the server answers. Never a refusal of the data (a constraint, a conversion).
class ConnectionLostError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

enum class FieldType { Unknown, Integer, Float, DateTime, String, Memo, Blob };
enum class ParamType { Unknown, Float, Integer, String, Date, DateTime, Boolean };

QString fieldTypeName(FieldType t);
QString paramTypeName(ParamType t);

struct Column {
    QString name;
    FieldType type = FieldType::Unknown;
};

// A parameter as sent to the engine: name in lower case, without the colon.
struct BoundParam {
    QString name;
    ParamType type = ParamType::Unknown;
    rt::Variant value;
};

// Everything a statement returned: columns (repeated names get "_1", "_2" suffixes) and all rows.
struct ResultSet {
    QVector<Column> columns;
    QVector<QVector<rt::Variant>> rows;
    qint64 rowsAffected = 0;
    bool isSelect = false;
};

}  // namespace db
