/*
 * Opens the lookup dialog named by the variant on a given statement and turns its answer into a
 * list of texts. The dialogs are global forms, so each pointer is checked before use. A cancelled
 * dialog gives an empty optional, while an unknown variant or a form that does not exist raises
 * rt::Error.
 */
#include "pesquisa_avulsa.h"

#include "C_PesquisaGlobal.h"
#include "C_PesquisaGlobal2.h"
#include "C_PesquisaGlobal5.h"
#include "C_PesquisaGlobal5Report.h"

#include <runtime/errors.h>

namespace kv {

namespace {

// Null counts as no choice and becomes an empty optional, not a list holding one empty text.
std::optional<QStringList> comoLista(const rt::Variant& v) {
    if (v.isNull()) return std::nullopt;
    return QStringList{v.toString()};
}

void exigir(void* form) {
    if (!form) throw rt::Error(QStringLiteral("O módulo de produção automatizada não está iniciado."));
}

}  // namespace

std::optional<QStringList> AbrirPesquisaAvulsa(const TPesquisaAvulsa& p) {
    const QString v = p.variante.trimmed().toLower();
    if (v == QLatin1String("1")) {
        exigir(F_PesquisaGlobal);
        auto& f = *F_PesquisaGlobal;
        f.Query.close();
        f.Query.setSql(p.sql);
        f.ResultField = p.resultField;
        // Depends on the statement set just above, so the text must be replaced before the
        // parameter is looked up.
        f.WordSearch = f.Query.findParam(QStringLiteral("WordSearch")) != nullptr;
        const rt::Variant r = f.Open();
        // Confirmado decides, not the result value: a confirmed row whose result field is null
        // still yields its columns.
        if (!f.Confirmado()) return std::nullopt;
        QStringList linhas{r.toString()};
        const auto& colunas = f.Modelo->colunas();
        for (int i = 0; i < colunas.size(); ++i)
            linhas << colunas.at(i).name + QLatin1Char('=') + f.GetResults(i + 1).toString();
        return linhas;
    }
    if (v == QLatin1String("2")) {
        exigir(F_PesquisaGlobal2);
        return comoLista(F_PesquisaGlobal2->Open(p.sql, p.resultField, 2, 1, pgStyle::pgWordSearch));
    }
    if (v == QLatin1String("5")) {
        exigir(F_PesquisaGlobal5);
        return comoLista(F_PesquisaGlobal5->Open(p.sql, p.resultField, 2, 3, pgStyle::pgWordSearch));
    }
    if (v == QLatin1String("5report")) {
        exigir(F_PesquisaGlobal5Report);
        auto& pp = F_PesquisaGlobal5Report->parametrosPesquisa;
        pp.Sql = p.sql;
        pp.ResultField = p.resultField;
        pp.utilizaMultiplasSelecao = p.multipla;
        return F_PesquisaGlobal5Report->Open();
    }
    throw rt::Error(QStringLiteral("Pesquisa desconhecida: \"%1\" (use 1, 2, 5 ou 5report).").arg(p.variante));
}

}  // namespace kv
