#pragma once
// A started module over a demo plant database held in memory, with the host's session prepared on the
// connection as a host would before the hand-over.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <database/connection.h>
#include <database/query.h>
#include <database/sqlite/sqliteengine.h>
#include <module/U_Datamodule_Library.h>
#include <module/database_utilities.h>
#include <module/library_main.h>
#include <memory>
#include <plantdb/plantdb.h>
#include <runtime/datetime.h>
#include <vector>

namespace kvtest {

inline db::BoundParam bound(const QString& name, db::ParamType type, const rt::Variant& v) {
    db::BoundParam p;
    p.name = name;
    p.type = type;
    p.value = v;
    return p;
}

// Named values of a statement: (name, value); the parameter type follows the value.
using Args = std::initializer_list<std::pair<const char*, rt::Variant>>;

class ModuleFixture : public ::testing::Test {
protected:
    std::shared_ptr<db::Connection> conn;

    db::SqliteEngine& engine() { return static_cast<db::SqliteEngine&>(conn->engine()); }

    // The plant database: in memory, unless a fixture names a database file of its own; the demo plant
    // is loaded into it unless the fixture keeps what the file holds.
    QString arquivoBanco;
    bool carregarDemo = true;

    void SetUp() override {
        conn = plantdb::open(arquivoBanco.isEmpty() ? QStringLiteral(":memory:") : arquivoBanco, QStringLiteral("KAVRO"));
        if (carregarDemo) plantdb::loadDemoData(engine(), kv::NomeEstacao());
        conn->execute(QStringLiteral("BEGIN KAVRO.SET_NLS_PARAMETERS; END;"), {});
        conn->execute(QStringLiteral("BEGIN KAVRO.PKG_KAVRO.SET_EMPRESA(:empresa); END;"),
                      {bound(QStringLiteral("empresa"), db::ParamType::Float, 1.0)});
        kv::IniciarModulo();
    }
    void TearDown() override {
        // What a test handed to deleteLater (a thread the window let go) is freed now, as the host's event
        // loop would free it, and not left behind for the rest of the program.
        if (QCoreApplication::instance()) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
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

    // Server clock at hh:mm of its current day.
    void relogio(int hora, int minuto) {
        const rt::DateTime agora = engine().sysdate();
        const rt::DateTime alvo = rt::dateOf(agora) + rt::encodeTime(hora, minuto, 0);
        engine().setClockOffsetDays(engine().clockOffsetDays() + (alvo - agora));
    }
    rt::DateTime agora() { return engine().sysdate(); }
    rt::DateTime hoje() { return rt::dateOf(engine().sysdate()); }

    // Oracle-dialect statements through the host's connection.
    db::ResultSet exec(const char* sql, Args args = {}) {
        QVector<db::BoundParam> ps;
        for (const auto& [nome, valor] : args) {
            db::ParamType tipo = db::ParamType::Unknown;
            if (valor.type() == rt::VarType::Date) tipo = db::ParamType::DateTime;
            else if (valor.type() == rt::VarType::Text) tipo = db::ParamType::String;
            else if (valor.isNumeric()) tipo = db::ParamType::Float;
            ps.append(bound(QString::fromLatin1(nome), tipo, valor));
        }
        return conn->execute(QString::fromUtf8(sql), ps);
    }
    rt::Variant valor(const char* sql, Args args = {}) {
        const auto rs = exec(sql, args);
        return rs.rows.isEmpty() ? rt::Variant() : rs.rows.first().first();
    }

    // A thread's copy of a window statement, made by the test while the thread (never started) does not
    // make its own. The copies are the test's; a fixture drops them before the window.
    std::vector<std::unique_ptr<db::Query>> copias;
    void copia(db::Query*& destino, db::Query& modelo) {
        if (destino) return;
        copias.push_back(std::make_unique<db::Query>(modelo.databaseName()));
        copias.back()->setSql(modelo.text());
        destino = copias.back().get();
    }
};

}  // namespace kvtest
