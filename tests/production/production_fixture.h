#pragma once
// The demo plant (orders removed, so that each test brings its own) with an acquisition thread of the
// reader-and-scale line (line 1) built on that line's configuration, whose reading is never prepared
// and which is never started: the production rules are called on it directly, with no window and no
// device. The server clock stands at 10:00 of the current day unless a test moves it.
#include "configuracao_teste.h"
#include "module_fixture.h"

#include <acquisition/thread_leitura.h>
#include <runtime/datetime.h>
#include <runtime/numbers.h>
#include <runtime/text.h>
#include <memory>
#include <vector>

namespace kvtest {

class ProductionFixture : public ModuleFixture {
protected:
    std::unique_ptr<kv::TThreadLeitura> t;
    kv::TCaixa cx;  // the box the rules work on

    void SetUp() override {
        ModuleFixture::SetUp();
        sync();
        relogio(10, 0);
        exec("delete from kavro_pcp.item_tabela_pcp");
        exec("delete from kavro_pcp.historico_horas_tabela_pcp");
        exec("delete from kavro_pcp.tabela_pcp");

        t = std::make_unique<kv::TThreadLeitura>(nullptr, configuracaoDaLinha(1));
        t->CriarQuerys();
        abrirParametros();
        t->vLinhaProducao = 1;
        linha(QStringLiteral("D"));
    }
    void TearDown() override {
        t.reset();
        copias.clear();
        ModuleFixture::TearDown();
    }

    // The process type of the box's line, as the checks map it.
    void linha(const QString& tipo) {
        cx.Operacao = tipo;
        cx.v_origem = tipo;
        if (tipo == QLatin1String("D"))
            cx.Origem = QStringLiteral("P");
        else if (tipo == QLatin1String("E") || tipo == QLatin1String("M") || tipo == QLatin1String("I") ||
                 tipo == QLatin1String("T"))
            cx.Origem = tipo;
    }

    // The company's parameters as the order search reads them for each box.
    void abrirParametros() {
        t->Q_Parametros->close();
        t->Q_Parametros->paramByName(QStringLiteral("codigo_empresa")).setAsFloat(1);
        t->Q_Parametros->open();
    }

    // An open order of line 1 (programming date Null: a generic order) and an item of it for the
    // line's manual-exit process.
    void ordem(int id, int prioridade, const rt::Variant& programacao, int linhaProducao = 1) {
        exec(
            "insert into kavro_pcp.tabela_pcp (id_tabela_pcp, codigo_empresa, id_linha_producao, descricao, "
            "  data_programacao, prioridade, situacao, operacao) "
            "values (:id, 1, :linha, 'ORDEM ' || :id, :programacao, :prioridade, 'A', 'P')",
            {{"id", id}, {"linha", linhaProducao}, {"programacao", programacao}, {"prioridade", prioridade}});
    }
    void item(int id, int ordemId, int sequencialProduto, int prioridade = 1) {
        exec(
            "insert into kavro_pcp.item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, sequencial_produto, "
            "  situacao, prioridade_producao, quantidade_produzir, tipo_unidade_medida, id_processo, "
            "  qtd_minima_pecas, qtd_maxima_pecas) "
            "values (:id, :ordem, :produto, 'A', :prioridade, 1000, 'P', 1, 1, 20)",
            {{"id", id}, {"ordem", ordemId}, {"produto", sequencialProduto}, {"prioridade", prioridade}});
    }
    // A product of the demo's product line and material, boxed in packaging 1 (0.5 kg).
    void produto(int sequencial, const char* codigo) {
        exec(
            "insert into kavro_ven.produto (sequencial_produto, codigo_produto, descricao, codigo_empresa, "
            "  sequencial_linha, codigo_material, id_embalagem, peso_liquido, peso_bruto, dias_validade, "
            "  calcula_validade_sobre) "
            "values (:seq, :codigo, 'PRODUTO ' || :codigo, 1, 1, 1, 1, 10, 11, 30, 'E')",
            {{"seq", sequencial}, {"codigo", codigo}});
    }

    // The product statement opened for an order item, as the order search leaves it.
    void abrirDetalhes(double ordemId, const rt::Variant& itemId, const QString& codigo,
                       const QString& origem = QStringLiteral("P")) {
        db::Query& d = *t->Q_DetalhesProduto;
        d.close();
        d.paramByName(QStringLiteral("ordem_producao")).setAsFloat(ordemId);
        auto& p = d.paramByName(QStringLiteral("id_item_tabela_pcp"));
        p.setDataType(db::ParamType::Float);
        p.setValue(itemId);
        d.paramByName(QStringLiteral("codigo_produto")).setAsString(codigo);
        d.paramByName(QStringLiteral("origem")).setAsString(origem);
        d.open();
    }

    // The box as the checks hand it to the rules.
    void caixa(const QString& codigo, const QString& pecas = QStringLiteral("05")) {
        cx.vERRO.clear();
        cx.FCodigoProduto = codigo;
        cx.FPecas = pecas;
        cx.numero_op.clear();
    }
};

}  // namespace kvtest
