#pragma once
// The plant database: its schema, the server contract that the embedded engine carries (sequences,
// session context, packages), demo data for a working line, and the way to open it.
#include <database/connection.h>
#include <database/postgres/postgresengine.h>
#include <database/sqlite/sqliteengine.h>

#include <QString>
#include <memory>

namespace plantdb {

// Version of the schema that createSchema() builds; kept in kv_setting under "plantdb_schema_version".
constexpr int kSchemaVersion = 1;

// Session value under which KAVRO.PKG_KAVRO.SET_EMPRESA keeps the current company.
inline const QString kSessionEmpresa = QStringLiteral("kavro.empresa");

// Adds the server contract to every engine opened in this process from now on (idempotent).
void registerServerContract();

// Registers the contract and opens the plant database (a file, or ":memory:") for a session user through
// the access layer. Raises db::DatabaseError.
//   CreateIfMissing: a missing or empty file becomes a plant database; the schema is created when it is
//                    missing or older (plantdb create, the host's own demo database, test fixtures).
//   ExistingOnly:    the file must already be a plant database of this schema version, and opening it
//                    changes nothing (every other use: a file named by mistake must not be altered).
// Either way a file of another application, or a schema newer than this program's, is refused untouched.
// lockTimeoutMs: how long a statement waits for a lock that another user of the database holds (-1, the
// default: as long as it is held, as a database server makes a writer wait).
using OpenMode = db::SqliteEngine::OpenMode;
std::shared_ptr<db::Connection> open(const QString& location, const QString& user,
                                     OpenMode mode = OpenMode::CreateIfMissing, int lockTimeoutMs = -1);

// Creates every table, view, index, trigger and sequence that is missing; safe on every open.
void createSchema(db::SqliteEngine& engine);
// The same on a database server: tables, the server contract (schema kv's runtime, the packages as
// functions and procedures, triggers, view), sequences and package variables, in one transaction.
void createSchema(db::PostgresEngine& engine);
int schemaVersion(db::PostgresEngine& engine);

// On a server, the plant's rights (its tables, sequences and routines) belong to the application role,
// which the module takes with SET ROLE; the server knows each user by the login it authenticated.
constexpr const char* kApplicationRole = "kavro_user";
// The grants of the application role (part of createSchema; again after objects were added by hand).
QString applicationRoleScript();
// Creates the login when it is missing (its password is set on the server by its administrator) and
// grants it the application role. Needs a login that may create roles.
void grantApplicationRole(db::PostgresEngine& engine, const QString& login);
// The schema version recorded in the database (0 when none).
int schemaVersion(db::SqliteEngine& engine);

// Loads the demo plant: one company, two automated lines (reader and scale; conveyor PLC), users,
// products, open orders, label layouts, the workstation's peripherals and a day of pre-labels.
// Dates are relative to the server's clock. On a database that already holds the demo it adds the
// workstation when missing, moves the open demo orders to the current production day and tops the
// unused pre-labels up again.
void loadDemoData(db::SqliteEngine& engine, const QString& workstation);
void loadDemoData(db::PostgresEngine& engine, const QString& workstation);

// The operator's sentence for a server error text (the rules behind kavro.pkg_erro.mensagem_erro).
QString mensagemErro(const QString& serverText);

// Label code of a separation lot (the rule behind KAVRO_PCP.PKG_LOTE_SEPARACAO.ETIQUETA_LOTE).
QString etiquetaLote(double dataLote, const QString& codigoProduto, qint64 sequenciaLote, const QString& formatacao);

}  // namespace plantdb
