#pragma once
// What the benchmarks share: a clock, the figures of a series of times, and a plant database in use.
#include <database/postgres/postgresengine.h>
#include <database/sqlite/sqliteengine.h>
#include <runtime/datetime.h>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kvbench {

// -h or --help among the arguments: prints the program's usage and says so (the program then ends with 0
// instead of running the benchmark).
inline bool helpAsked(int argc, char** argv, const char* usage) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::fputs(usage, stdout);
            return true;
        }
    return false;
}

inline int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Figures {
    double median, p99, max;
};
inline Figures summarise(std::vector<double> v) {
    if (v.empty()) return {0, 0, 0};
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::min<size_t>(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))]; };
    return {at(0.5), at(0.99), v.back()};
}

// A plant in use: the given number of events on lines 1 and 2, half of them registered as box lots, every
// one with its pre-label but one in ten. The first 4,000 events (2,000 box lots) are today's, the others
// spread over the year before: the day the grid shows is the same size whatever the table's.
inline void encherPlanta(db::SqliteEngine& eng, int events) {
    const double today = rt::dateOf(eng.sysdate());
    eng.executeNative(
        QStringLiteral(
            "BEGIN;"
            "INSERT OR IGNORE INTO kavro_ven__produto (sequencial_produto, codigo_produto, descricao, tara_producao)"
            "  VALUES (900001, 900001, 'PRODUTO BENCH', 0);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1)"
            " INSERT INTO kavro_pcp__pre_etiqueta (id_pre_etiqueta, id_linha_producao, sequencial_produto, "
            "peso_liquido)"
            " SELECT 8000000000 + i, 1 + i % 2, 900001, 10 FROM n;"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1 / 2)"
            " INSERT INTO kavro_pcp__lote_entrada (id_lote_entrada, numero_caixa, peso, tara_total, quantidade,"
            "   id_tabela_pcp, data_etiqueta, id_linha_producao, sequencial_produto, data_producao)"
            " SELECT 7000000 + i, substr('0000000' || i, -8), 20.5, 0.5, 10, 1000 + (i % 50), %2 - (CASE WHEN i <= "
            "2000 THEN 0 ELSE 1 + i % 365 END),"
            "   1 + (i / 7) % 2, 900001, %2 - (CASE WHEN i <= 2000 THEN 0 ELSE 1 + i % 365 END) FROM n;"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1)"
            " INSERT INTO kavro_pcp__producao_automatica (id_producao_automatica, id_linha_producao, id_pre_etiqueta,"
            "   id_lote_entrada, data_producao, data_criacao, usuario_criacao, string_plc, mensagem_erro, "
            "id_tabela_pcp,"
            "   origem_automatica)"
            " SELECT 5000000 + i, 1 + (i / 7) % 2, CASE WHEN i % 10 = 0 THEN NULL ELSE 8000000000 + i END,"
            "   CASE WHEN i % 2 = 0 THEN 7000000 + i / 2 END, %2 - (CASE WHEN i <= 4000 THEN 0 ELSE 1 + i % 365 END), "
            "%2 - (CASE WHEN i <= 4000 THEN 0 ELSE 1 + i % 365 END) + (i % 1000) / 1000.0,"
            "   'KAVRO', '000900001' || (8000000000 + i) || '0N 10 20500g',"
            "   CASE WHEN i % 2 = 0 THEN 'Gerado Lote Entrada' ELSE 'ERROR_0009: Peso acima do permitido' END, 1001, 1"
            " FROM n;"
            "COMMIT;")
            .arg(events)
            .arg(today, 0, 'f', 0));
}

// The same plant on a database server: the bench's rows replace any earlier ones; statistics refreshed.
inline void encherPlanta(db::PostgresEngine& eng, int events) {
    const double today = rt::dateOf(eng.sysdate());
    eng.executeNative(
        QStringLiteral(
            "BEGIN;"
            "DELETE FROM kavro_pcp__producao_automatica WHERE id_producao_automatica > 5000000;"
            "DELETE FROM kavro_pcp__lote_entrada WHERE id_lote_entrada > 7000000;"
            "DELETE FROM kavro_pcp__pre_etiqueta WHERE id_pre_etiqueta > 8000000000;"
            "INSERT INTO kavro_ven__produto (sequencial_produto, codigo_produto, descricao, tara_producao)"
            "  VALUES (900001, 900001, 'PRODUTO BENCH', 0) ON CONFLICT DO NOTHING;"
            "INSERT INTO kavro_pcp__pre_etiqueta (id_pre_etiqueta, id_linha_producao, sequencial_produto, peso_liquido)"
            " SELECT 8000000000 + i, 1 + i % 2, 900001, 10 FROM generate_series(1, %1) i;"
            "INSERT INTO kavro_pcp__lote_entrada (id_lote_entrada, numero_caixa, peso, tara_total, quantidade,"
            "   id_tabela_pcp, data_etiqueta, id_linha_producao, sequencial_produto, data_producao)"
            " SELECT 7000000 + i, lpad(i::text, 8, '0'), 20.5, 0.5, 10, 1000 + (i % 50), %2 - (CASE WHEN i <= 2000 "
            "THEN 0 ELSE 1 + i % 365 END),"
            "   1 + (i / 7) % 2, 900001, %2 - (CASE WHEN i <= 2000 THEN 0 ELSE 1 + i % 365 END) FROM "
            "generate_series(1, %1 / 2) i;"
            "INSERT INTO kavro_pcp__producao_automatica (id_producao_automatica, id_linha_producao, id_pre_etiqueta,"
            "   id_lote_entrada, data_producao, data_criacao, usuario_criacao, string_plc, mensagem_erro, "
            "id_tabela_pcp,"
            "   origem_automatica)"
            " SELECT 5000000 + i, 1 + (i / 7) % 2, CASE WHEN i % 10 = 0 THEN NULL ELSE 8000000000 + i END,"
            "   CASE WHEN i % 2 = 0 THEN 7000000 + i / 2 END, %2 - (CASE WHEN i <= 4000 THEN 0 ELSE 1 + i % 365 END),"
            "   %2 - (CASE WHEN i <= 4000 THEN 0 ELSE 1 + i % 365 END) + (i % 1000) / 1000.0,"
            "   'KAVRO', '000900001' || (8000000000 + i) || '0N 10 20500g',"
            "   CASE WHEN i % 2 = 0 THEN 'Gerado Lote Entrada' ELSE 'ERROR_0009: Peso acima do permitido' END, 1001, 1"
            " FROM generate_series(1, %1) i;"
            "COMMIT;"
            "ANALYZE kavro_pcp__producao_automatica; ANALYZE kavro_pcp__lote_entrada; ANALYZE kavro_pcp__pre_etiqueta;")
            .arg(events)
            .arg(today, 0, 'f', 0));
}

}  // namespace kvbench
