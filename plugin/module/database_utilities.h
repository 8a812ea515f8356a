#pragma once
// Small database routines shared by every part of the module. Each opens its own short-lived query on
// the database component "Data_Base" and frees it before returning, also on failure; they keep no
// state and take no lock of their own (the connection serialises the calls of several threads).
#include <QImage>
#include <QString>
#include <memory>
#include <runtime/datetime.h>
#include <runtime/variant.h>

namespace kv {

// Hexadecimal digits (two per byte) read as UTF-16 little-endian text; an odd last byte is dropped.
// Decoding stops at the first pair that is not hexadecimal; the bytes decoded before it are used.
QString HexParaUnicode(const QString& hex);
// Company name in upper case; "<Todas>" for a code <= 0 (no query); "" for an unknown company.
QString NomeEmpresa(double codigoEmpresa);
// The current company's logo as a new image the caller owns; none when missing or unreadable.
std::unique_ptr<QImage> LogotipoEmpresa();
// The database session's user.
QString UsuarioBanco();
// One value of a table by key; Null when no row. Names and condition are pasted into the statement:
// callers pass only fixed names and conditions built by the program.
rt::Variant BuscarValorCampo(const QString& tabela, const QString& campo, const QString& campoChave,
                             const QString& condicaoExtra, const rt::Variant& valorChave);
// One column of the configuration table's first row; Null when the table is empty.
rt::Variant BuscarConfiguracao(const QString& campo);
// The session's current company (a 32-bit integer).
rt::Variant EmpresaAtual();
// Next value of a sequence; any failure becomes "Sequence <name> não existe!".
double ProximoSequencial(const QString& sequencia);
// The server's clock.
rt::DateTime DataServidor();
// The helper table that carries lists of keys into IN clauses.
void LimparClausulaIn(int chave);
void InserirClausulaIn(int chave, const rt::Variant& valor);
// The workstation's name: the terminal client's name when usable, else the computer's name.
QString NomeEstacao();
// The computer's name as the workstation knows it: host name without domain, upper case, 15 characters.
QString NomeComputador();
// Stamps a label layout's last use, on the database named by the caller.
void SetarDataUtilizacaoLayout(const QString& databaseName, double idLayoutExp);
// The host's connection parameters left in the session table, as name=value lines (CR LF); the rows
// are consumed.
QString LerParametrosSessao();

}  // namespace kv
