/*
 * Gives each test a connected plant session and short helpers to run statements on it. SetUp takes
 * the connection from openPlant(), or opens a SQLite one in memory when that returns null, and
 * then prepares the session with the same exec() that the tests use. exec(), scalar() and
 * errorOf() turn name and value pairs into bound parameters through bind() and run them on conn,
 * so replacing conn moves later calls to the new session. The session helpers choose the engine at
 * run time through server(), because the two engine classes are set up by separate calls.
 */
#pragma once
// A demo plant database in memory, with the session a host leaves behind (NLS settings, company 1).
#include "contract.h"
#include "plantdb.h"

#include <gtest/gtest.h>
#include <runtime/formatsettings.h>

#include <QString>
#include <initializer_list>
#include <utility>

namespace plantdbtest {

using Params = std::initializer_list<std::pair<const char*, rt::Variant>>;

// The bound type follows the variant's own type: a date binds as DateTime, a text as String, and
// 1.0 or an integer as Float. A null variant stays Unknown.
inline QVector<db::BoundParam> bind(Params params) {
    QVector<db::BoundParam> out;
    for (const auto& [name, v] : params) {
        db::ParamType t = db::ParamType::Unknown;
        if (v.type() == rt::VarType::Date)
            t = db::ParamType::DateTime;
        else if (v.type() == rt::VarType::Text)
            t = db::ParamType::String;
        else if (v.isNumeric())
            t = db::ParamType::Float;
        out.append(db::BoundParam{QString::fromLatin1(name), t, v});
    }
    return out;
}

inline rt::Variant date(rt::DateTime d) { return rt::Variant::fromDate(d); }

class PlantDb : public ::testing::Test {
protected:
    void SetUp() override {
        rt::formatSettings() = rt::FormatSettings{};
        conn = openPlant();
        if (!conn) {
            conn = plantdb::open(QStringLiteral(":memory:"), QStringLiteral("kavro"));
            // Demo data is loaded here for the embedded plant only; a plant from openPlant() must
            // arrive already filled.
            if (loadDemo()) plantdb::loadDemoData(engine(), QStringLiteral("estacao-teste"));
        }
        exec("BEGIN KAVRO.SET_NLS_PARAMETERS; END;");
        if (loadDemo()) exec("BEGIN KAVRO.PKG_KAVRO.SET_EMPRESA(:empresa); END;", {{"empresa", 1.0}});
    }
    virtual bool loadDemo() const { return true; }
    // A plant of another engine (filled as loadDemo() says); null: the embedded one in memory.
    virtual std::shared_ptr<db::Connection> openPlant() { return nullptr; }

    // The cast is unchecked, so call this only when server() returns null.
    db::SqliteEngine& engine() { return static_cast<db::SqliteEngine&>(conn->engine()); }
    db::PostgresEngine* server() { return dynamic_cast<db::PostgresEngine*>(&conn->engine()); }

    // The session's own calls, on either engine.
    // Another session user from now on: on a server, a session of that login.
    void setUser(const QString& user) {
        if (server()) {
            // The new session starts without the old one's settings, so the NLS parameters are set
            // again; the company is not.
            conn = openPlantAs(user);
            exec("BEGIN KAVRO.SET_NLS_PARAMETERS; END;");
        } else {
            engine().setUser(user);
        }
    }
    virtual std::shared_ptr<db::Connection> openPlantAs(const QString&) { return nullptr; }
    void setNlsNumericCharacters(const QString& v) {
        if (auto* s = server())
            s->setNlsNumericCharacters(v);
        else
            engine().setNlsNumericCharacters(v);
    }
    void setNlsDateFormat(const QString& v) {
        if (auto* s = server())
            s->setNlsDateFormat(v);
        else
            engine().setNlsDateFormat(v);
    }
    QString nlsNumericCharacters() {
        return server() ? server()->nlsNumericCharacters() : engine().nlsNumericCharacters();
    }
    QString nlsDateFormat() { return server() ? server()->nlsDateFormat() : engine().nlsDateFormat(); }
    void setClockOffsetDays(double days) {
        if (auto* s = server())
            s->setClockOffsetDays(days);
        else
            engine().setClockOffsetDays(days);
    }
    rt::DateTime sysdate() { return server() ? server()->sysdate() : engine().sysdate(); }

    db::ResultSet exec(const QString& sql, Params params = {}) { return conn->execute(sql, bind(params)); }
    db::ResultSet exec(const char* sql, Params params = {}) { return exec(QString::fromUtf8(sql), params); }

    rt::Variant scalar(const char* sql, Params params = {}) {
        const auto rs = exec(sql, params);
        // No row and a NULL in the first column both come back as a null variant.
        return rs.rows.isEmpty() ? rt::Variant() : rs.rows.first().first();
    }

    // The server's error text of a statement that must fail ("" when it did not fail).
    QString errorOf(const char* sql, Params params = {}) {
        try {
            exec(sql, params);
        } catch (const rt::Error& e) {
            return e.message();
        }
        return {};
    }

    std::shared_ptr<db::Connection> conn;
};

}  // namespace plantdbtest
