/*
 * Fills a TConfiguracaoLinha from the "Data_Base" connection, one first row per query. The line's
 * row comes first because its company keys the two later parameter reads. The process and general
 * parameters go through the shared helper, while the scale's ports need two parameters and so have
 * a query of their own. A database must already be open under that name.
 */
#pragma once
// The configuration of a run of a demo line, read straight from the plant database as the production
// window would take it when the operator starts the line: rules and checks run on it with no window.
#include <acquisition/configuracao_linha.h>
#include <acquisition/modelos_sql.h>
#include <database/query.h>
#include <module/database_utilities.h>

namespace kvtest {

// Binds one numeric value and copies the row the query stands on after open, so the statement's
// sort order decides which of several rows is kept.
inline db::Row linhaDe(const QString& sql, const char* parametro, double valor) {
    db::Query q(QStringLiteral("Data_Base"));
    q.setSql(sql);
    q.paramByName(QString::fromLatin1(parametro)).setAsFloat(valor);
    q.open();
    return db::Row::current(q);
}

inline kv::TConfiguracaoLinha configuracaoDaLinha(double idLinha) {
    kv::TConfiguracaoLinha c;
    c.linha = linhaDe(QStringLiteral("select l.*, l.id_layout_pre_etq_quantidade layout_pre_etq_quantidade "
                                     "  from kavro_pcp.linha_producao l where l.id_linha_producao = :id"),
                      "id", idLinha);
    // A line may have several processes with pesagem_saida 'M'; sorting by sequencia makes the one
    // with the lowest sequence the row kept.
    c.processo = linhaDe(QStringLiteral("select p.id_processo, lp.codigo_almoxarifado "
                                        "  from kavro_pcp.processo p "
                                        "  join kavro_pcp.linha_producao_processo lp on lp.id_processo = p.id_processo "
                                        " where lp.id_linha_producao = :id and lp.pesagem_saida = 'M' "
                                        " order by lp.sequencia"),
                         "id", idLinha);
    c.parametros = linhaDe(QString::fromUtf8(kv::SqlParametros()), "codigo_empresa",
                           c.linha.floatOrZero(QStringLiteral("codigo_empresa")));
    // The fixture loads the demo data under this same station name, so the port query below has to
    // use it too.
    c.estacao = kv::NomeEstacao();
    db::Query p(QStringLiteral("Data_Base"));
    p.setSql(
        QStringLiteral("select p.porta_impressora_1, p.porta_impressora_2 from kavro_pcp.parametro_balanca p "
                       " where p.codigo_empresa = :empresa and p.estacao = :estacao"));
    p.paramByName(QStringLiteral("empresa")).setAsFloat(c.linha.floatOrZero(QStringLiteral("codigo_empresa")));
    p.paramByName(QStringLiteral("estacao")).setAsString(c.estacao);
    p.open();
    c.parametrosProducao = db::Row::current(p);
    return c;
}

}  // namespace kvtest
