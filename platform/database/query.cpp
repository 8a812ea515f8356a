/*
 * Sends SQL text with named parameters to a database and walks through the fetched rows with a
 * cursor. run() parses the text again if it changed, binds the parameters and executes through the
 * connection found by the database name. open() keeps the result, builds a field for each column
 * and registers the query with its database; close() undoes this. The cursor moves set row_, eof_
 * and bof_ and then call position(), which copies the row's values into the fields, so a move
 * without it would leave the former values visible.
 */
#include "query.h"

#include "../runtime/numbers.h"
#include "../runtime/text.h"

#include <QSet>

namespace db {

// ---- Param -------------------------------------------------------------------------------------

void Param::setAsFloat(double v) { type_ = ParamType::Float; value_ = rt::Variant(v); }
void Param::setAsInteger(qint64 v) { type_ = ParamType::Integer; value_ = rt::Variant(v); }
void Param::setAsString(const QString& v) { type_ = ParamType::String; value_ = rt::Variant(v); }
// setAsDate drops the time of day before binding and setAsDateTime keeps it; both store a Date
// variant and otherwise differ only in the declared type.
void Param::setAsDate(rt::DateTime v) { type_ = ParamType::Date; value_ = rt::Variant::fromDate(rt::dateOf(v)); }
void Param::setAsDateTime(rt::DateTime v) { type_ = ParamType::DateTime; value_ = rt::Variant::fromDate(v); }
void Param::setAsBoolean(bool v) { type_ = ParamType::Boolean; value_ = rt::Variant(v); }
// Only the value goes: the declared type stays, so run() accepts the parameter as a typed Null.
void Param::clear() { value_ = rt::Variant(); }

void Param::setValue(ParamType t, const rt::Variant& v) {
    type_ = t;
    setValue(v);
}

void Param::setNull(ParamType t) {
    type_ = t;
    clear();
}

void Param::setAsFloatOrNull(const rt::Variant& v) {
    type_ = ParamType::Float;
    if (v.isNull() || (v.type() == rt::VarType::Text && rt::trim(v.toString()).isEmpty()))
        clear();
    else
        setAsFloat(v.toFloat());
}

void Param::setAsDateOrNull(const rt::Variant& v) {
    type_ = ParamType::Date;
    if (v.isNull())
        clear();
    else
        setAsDate(v.toDateTime());
}

void Param::setAsDateTimeOrNull(const rt::Variant& v) {
    type_ = ParamType::DateTime;
    if (v.isNull())
        clear();
    else
        setAsDateTime(v.toDateTime());
}

void Param::setValue(const rt::Variant& v) {
    if (type_ == ParamType::Unknown) {
        switch (v.type()) {
        case rt::VarType::Int: type_ = ParamType::Integer; break;
        case rt::VarType::Float: type_ = ParamType::Float; break;
        case rt::VarType::Date: type_ = ParamType::DateTime; break;
        case rt::VarType::Text: type_ = ParamType::String; break;
        case rt::VarType::Bool: type_ = ParamType::Boolean; break;
        // Bytes have no parameter type of their own in this mapping and are declared as String;
        // the value itself stays Bytes.
        case rt::VarType::Bytes: type_ = ParamType::String; break;
        // Null says nothing about a type, so the parameter stays Unknown and run() refuses it
        // until a type or a value is set.
        case rt::VarType::Null: break;
        }
    }
    value_ = v;
}

// ---- Field -------------------------------------------------------------------------------------

QString Field::asString() const {
    if (value_.isNull()) return {};
    // A date column can arrive as a plain number of days. It is made a Date first, so that the
    // text is a date and not something like 45292.5.
    if (type_ == FieldType::DateTime && value_.isNumeric())
        return rt::Variant::fromDate(value_.toFloat()).toString();
    return value_.toString();
}

double Field::asFloat() const { return value_.isNull() ? 0.0 : value_.toFloat(); }
qint64 Field::asInteger() const { return value_.isNull() ? 0 : value_.toInt(); }
rt::DateTime Field::asDateTime() const { return value_.isNull() ? 0.0 : value_.toDateTime(); }
bool Field::asBoolean() const { return value_.isNull() ? false : value_.toBool(); }

rt::Variant Field::asVariant() const {
    if (type_ == FieldType::DateTime && value_.isNumeric()) return rt::Variant::fromDate(value_.toFloat());
    return value_;
}

// ---- Query -------------------------------------------------------------------------------------

Query::Query(const QString& databaseName) : dbName_(databaseName) {}

Query::~Query() {
    if (registeredOn_) {
        // The database is looked up again by name and compared with the remembered pointer, which
        // is not dereferenced itself. If the database is gone, or another one now has the name,
        // there is nothing to unregister from.
        if (Database* d = Database::findByName(dbName_); d == registeredOn_) d->unregisterDataSet(this);
    }
}

void Query::setDatabaseName(const QString& name) {
    // close() has to run under the former name, because it finds the database to unregister from
    // by dbName_.
    close();
    dbName_ = name;
}

QStringList& Query::sql() {
    // Editing the text of an open query closes it, as with any dataset.
    if (active_) close();
    // The caller can go on editing the list through the returned reference after this flag was
    // set, so ensureParsed() also compares the text itself.
    parsed_ = false;
    return sql_;
}

void Query::setSql(const QString& text) {
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    sql() = t.split(QLatin1Char('\n'));
}

void Query::addSql(const QString& line) { sql().append(line); }
void Query::clearSql() { sql().clear(); }
QString Query::text() const { return sql_.join(QLatin1Char('\n')); }

QStringList Query::paramNamesOf(const QString& text) {
    QStringList names;
    QSet<QString> seen;
    const int n = text.size();
    auto isNameChar = [](QChar c) {
        return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$') || c == QLatin1Char('#');
    };
    for (int i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {  // literal or quoted name
            for (++i; i < n; ++i) {
                if (text[i] == c) {
                    // A doubled quote stands for the quote itself, so in 'it''s :a' the scan stays
                    // inside the literal.
                    if (i + 1 < n && text[i + 1] == c) { ++i; continue; }
                    break;
                }
            }
        } else if (c == QLatin1Char('-') && i + 1 < n && text[i + 1] == QLatin1Char('-')) {
            while (i < n && text[i] != QLatin1Char('\n')) ++i;
        } else if (c == QLatin1Char('/') && i + 1 < n && text[i + 1] == QLatin1Char('*')) {
            const int end = text.indexOf(QStringLiteral("*/"), i + 2);
            // An unclosed comment runs to the end of the text. Otherwise i stops on the closing
            // slash and the loop steps past it.
            i = end < 0 ? n : end + 1;
        } else if (c == QLatin1Char(':')) {
            // Both characters are skipped. With only the first colon passed over, "x::int" would
            // yield a parameter named int.
            if (i + 1 < n && (text[i + 1] == QLatin1Char('=') || text[i + 1] == QLatin1Char(':'))) { ++i; continue; }
            if (i > 0 && isNameChar(text[i - 1])) continue;  // "a:b" is not a parameter
            int j = i + 1;
            while (j < n && isNameChar(text[j])) ++j;
            if (j > i + 1) {
                const QString name = text.mid(i + 1, j - i - 1);
                if (!seen.contains(name.toLower())) {
                    seen.insert(name.toLower());
                    names.append(name);
                }
            }
            i = j - 1;
        }
    }
    return names;
}

void Query::reparse() {
    const QString t = text();
    QVector<Param> fresh;
    for (const QString& name : paramNamesOf(t)) {
        Param p(name);
        for (const Param& old : params_)
            if (old.name().compare(name, Qt::CaseInsensitive) == 0) { p = old; break; }
        fresh.append(p);
    }
    // The list is replaced as a whole, so pointers and references from findParam() or
    // paramByName() do not outlive a change of the text. A surviving parameter also keeps its
    // former spelling.
    params_ = fresh;
    parsedText_ = t;
    parsed_ = true;
}

void Query::ensureParsed() {
    if (!parsed_ || parsedText_ != text()) reparse();
}

QVector<Param>& Query::params() {
    ensureParsed();
    return params_;
}

Param* Query::findParam(const QString& name) {
    ensureParsed();
    // A leading colon is accepted, so ":id" and "id" find the same parameter.
    QString n = name.startsWith(QLatin1Char(':')) ? name.mid(1) : name;
    for (Param& p : params_)
        if (p.name().compare(n, Qt::CaseInsensitive) == 0) return &p;
    return nullptr;
}

Param& Query::paramByName(const QString& name) {
    if (Param* p = findParam(name)) return *p;
    throw DatabaseError(QStringLiteral("Parâmetro \"%1\" não encontrado.").arg(name));
}

int Query::paramCount() { return params().size(); }

ResultSet Query::run(bool wantRows) {
    ensureParsed();
    QVector<BoundParam> bound;
    bound.reserve(params_.size());
    for (const Param& p : params_) {
        // A parameter that was given neither a value nor a type stops the run before the statement
        // is sent; a Null with a declared type passes.
        if (p.dataType() == ParamType::Unknown && p.isNull())
            throw DatabaseError(QStringLiteral("Parâmetro \"%1\" sem valor.").arg(p.name()));
        bound.append({p.name().toLower(), p.dataType(), p.value()});
    }
    Database* d = Database::byName(dbName_);
    ResultSet rs = d->connection()->execute(text(), bound);
    if (wantRows && !rs.isSelect)
        throw DatabaseError(QStringLiteral("A instrução não devolveu registros; use a execução em vez da abertura."));
    return rs;
}

void Query::open() {
    // The former result is dropped before the new run, so if that run fails the query stays
    // closed.
    close();
    rs_ = run(true);
    // Repeated column names are told apart with a numeric suffix: X1, X1_1, X1_2.
    QHash<QString, int> count;
    for (Column& c : rs_.columns) {
        const QString key = c.name.toLower();
        const int k = count.value(key, 0);
        count[key] = k + 1;
        if (k > 0) {
            QString candidate;
            int m = k;
            // The loop is needed where a column already has the wanted name: for X1, X1_1, X1 the
            // third is first tried as X1_1, which is taken, and becomes X1_2.
            do { candidate = QStringLiteral("%1_%2").arg(c.name).arg(m++); } while (count.contains(candidate.toLower()));
            count[candidate.toLower()] = 1;
            c.name = candidate;
        }
    }
    fields_.clear();
    for (const Column& c : rs_.columns) fields_.append(Field(c.name, c.type));
    rowsAffected_ = rs_.rowsAffected;
    active_ = true;
    if (Database* d = Database::findByName(dbName_)) {
        d->registerDataSet(this);
        registeredOn_ = d;
    }
    first();
}

void Query::execSQL() {
    // Open rows are dropped first; after the run the query is closed and only rowsAffected_ tells
    // of it.
    close();
    ResultSet rs = run(false);
    rowsAffected_ = rs.rowsAffected;
}

void Query::close() {
    if (!active_) return;
    active_ = false;
    rs_ = ResultSet();
    fields_.clear();
    row_ = -1;
    eof_ = bof_ = true;
    if (registeredOn_) {
        if (Database* d = Database::findByName(dbName_); d == registeredOn_) d->unregisterDataSet(this);
        registeredOn_ = nullptr;
    }
}

void Query::position() {
    const bool valid = row_ >= 0 && row_ < rs_.rows.size();
    // Without a valid row each field gets a null pointer and becomes Null, so fields of an empty
    // result can be read.
    for (int i = 0; i < fields_.size(); ++i) fields_[i].setCurrent(valid ? &rs_.rows[row_][i] : nullptr);
}

void Query::first() {
    row_ = 0;
    bof_ = true;
    eof_ = rs_.rows.isEmpty();
    position();
}

void Query::next() {
    if (eof_) return;
    if (row_ + 1 < rs_.rows.size()) {
        ++row_;
        bof_ = false;
    } else {
        // Moving past the end changes only eof_. With two rows, two calls after first() leave row_
        // at 1, and the fields still show the last row.
        eof_ = true;
    }
    position();
}

void Query::prior() {
    if (row_ > 0) {
        --row_;
        eof_ = false;
    } else {
        bof_ = true;
    }
    position();
}

void Query::last() {
    // eof_ stays false on the last row; a further next() sets it, so a loop that tests eof() still
    // visits this row.
    row_ = rs_.rows.size() - 1;
    eof_ = rs_.rows.isEmpty();
    bof_ = rs_.rows.size() <= 1;
    if (row_ < 0) row_ = 0;
    position();
}

bool Query::moveTo(int rowIndex) {
    if (rowIndex < 0 || rowIndex >= rs_.rows.size()) return false;
    row_ = rowIndex;
    eof_ = false;
    bof_ = rowIndex == 0;
    position();
    return true;
}

bool Query::eof() const { return eof_; }
bool Query::bof() const { return bof_; }
bool Query::isEmpty() const { return rs_.rows.isEmpty(); }
int Query::recordCount() const { return rs_.rows.size(); }
int Query::fieldCount() const { return fields_.size(); }

Field& Query::field(int index) {
    if (index < 0 || index >= fields_.size())
        throw DatabaseError(QStringLiteral("Campo de índice %1 fora do intervalo.").arg(index));
    return fields_[index];
}

const Field* Query::findField(const QString& name) const {
    for (const Field& f : fields_)
        if (f.fieldName().compare(name, Qt::CaseInsensitive) == 0) return &f;
    return nullptr;
}

Field* Query::findField(const QString& name) {
    // The cast only takes back the const that this call added, since the object here is not const.
    return const_cast<Field*>(static_cast<const Query*>(this)->findField(name));
}

const Field& Query::fieldByName(const QString& name) const {
    if (const Field* f = findField(name)) return *f;
    throw DatabaseError(QStringLiteral("Campo \"%1\" não encontrado.").arg(name));
}

Field& Query::fieldByName(const QString& name) {
    return const_cast<Field&>(static_cast<const Query*>(this)->fieldByName(name));
}

QStringList Query::fieldNames() const {
    QStringList names;
    for (const Field& f : fields_) names.append(f.fieldName());
    return names;
}

// ---- values of the current row ------------------------------------------------------------------

namespace {

// The field that holds the column's value; none where fieldOrNull gives Null whatever a field would hold.
const Field* currentField(const Query* q, const QString& name, MissingColumn missing) {
    if (!q || !q->active() || q->isEmpty()) return nullptr;
    if (missing == MissingColumn::Raises) return &q->fieldByName(name);
    return q->findField(name);
}

}  // namespace

rt::Variant fieldOrNull(const Query* q, const QString& name, MissingColumn missing) {
    const Field* f = currentField(q, name, missing);
    return f ? f->asVariant() : rt::Variant();
}

double floatOrZero(const Query* q, const QString& name, MissingColumn missing) {
    const Field* f = currentField(q, name, missing);
    return f ? f->asFloat() : 0;
}

}  // namespace db
