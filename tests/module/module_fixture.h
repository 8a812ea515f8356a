#pragma once
// A started module over a demo plant database held in memory, with the host's session prepared on the
// connection as a host would before the hand-over.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <database/connection.h>
#include <database/sqlite/sqliteengine.h>
#include <module/U_Datamodule_Library.h>
#include <module/database_utilities.h>
#include <module/library_main.h>
#include <plantdb/plantdb.h>

namespace kvtest {

inline db::BoundParam bound(const QString& name, db::ParamType type, const rt::Variant& v) {
    db::BoundParam p;
    p.name = name;
    p.type = type;
    p.value = v;
    return p;
}

class ModuleFixture : public ::testing::Test {
protected:
    std::shared_ptr<db::Connection> conn;

    db::SqliteEngine& engine() { return static_cast<db::SqliteEngine&>(conn->engine()); }

    void SetUp() override {
        conn = plantdb::open(QStringLiteral(":memory:"), QStringLiteral("KAVRO"));
        plantdb::loadDemoData(engine(), kv::NomeEstacao());
        conn->execute(QStringLiteral("BEGIN KAVRO.SET_NLS_PARAMETERS; END;"), {});
        conn->execute(QStringLiteral("BEGIN KAVRO.PKG_KAVRO.SET_EMPRESA(:empresa); END;"),
                      {bound(QStringLiteral("empresa"), db::ParamType::Float, 1.0)});
        kv::IniciarModulo();
    }
    void TearDown() override {
        kv::LibExit();
        conn->close();
    }

    // A hand-over row as the host writes it.
    void addRow(const QString& name, const QString& value, double order) {
        conn->execute(QStringLiteral("insert into kavro.kavro_session (name, c_value, n_value) values (:n, :c, :o)"),
                      {bound(QStringLiteral("n"), db::ParamType::String, name),
                       bound(QStringLiteral("c"), db::ParamType::String, value),
                       bound(QStringLiteral("o"), db::ParamType::Float, order)});
    }
    qint64 count(const QString& sql) {
        auto rs = conn->execute(sql, {});
        return rs.rows.at(0).at(0).toInt();
    }
    void sync() {
        addRow(QStringLiteral("*BDE*LANGUAGE"), QStringLiteral("1"), 1);
        addRow(QStringLiteral("*BDE*DEFAULT COMPANY"), QStringLiteral("1"), 2);
        kv::DBSync(conn->handle());
    }
    kv::TDataModule_Library& dm() { return *kv::DataModule_Library; }
};

}  // namespace kvtest
