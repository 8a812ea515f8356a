#pragma once
// The production window over the demo plant (orders removed, so that each test brings its own), with
// an acquisition thread of the reader-and-scale line (line 1) that is never started: the production rules are
// called on it directly. The server clock stands at 10:00 of the current day unless a test moves it.
#include "autocloser.h"
#include "module_fixture.h"

#include <acquisition/thread_leitura.h>
#include <memory>
#include <runtime/datetime.h>
#include <runtime/numbers.h>
#include <runtime/text.h>
#include <vector>
#include <window/U_ProducaoAutomatizada.h>

namespace kvtest {

class ProductionFixture : public ModuleFixture {
protected:
    std::unique_ptr<kv::TF_ProducaoAutomatizada> w;
    std::unique_ptr<kv::TThreadLeitura> t;

    void SetUp() override {
        ModuleFixture::SetUp();
        sync();
        relogio(10, 0);
        exec("delete from kavro_pcp.item_tabela_pcp");
        exec("delete from kavro_pcp.historico_horas_tabela_pcp");
        exec("delete from kavro_pcp.tabela_pcp");

        w = std::make_unique<kv::TF_ProducaoAutomatizada>();
        w->Q_Empresa.close();
        w->Q_Empresa.open();
        for (w->Q_Empresa.first(); !w->Q_Empresa.eof(); w->Q_Empresa.next())
            if (w->Q_Empresa.fieldByName(QStringLiteral("id_linha_producao")).asFloat() == 1) break;
        ASSERT_FALSE(w->Q_Empresa.eof()) << "line 1 is not in the line list";
        abrirParametros();
        w->Q_Processo.close();
        w->Q_Processo.paramByName(QStringLiteral("ID_LINHA_PRODUCAO")).setAsFloat(1);
        w->Q_Processo.open();

        {
            // The line's devices are not on this machine: whatever the device set-up tells the operator
            // is answered, and the thread is left without devices (it is never started).
            AutoCloser operador;
            t = std::make_unique<kv::TThreadLeitura>(w->edtprogresso, w.get());
        }
        t->CriarQuerys();
        copia(t->Q_DetalhesProduto, w->Q_DetalhesProduto);
        copia(t->Q_OrdemProducao, w->Q_OrdemProducao);
        copia(t->Q_Prioridade_OP, w->Q_Prioridade_OP);
        copia(t->Q_OrdemProducaoDefault, w->Q_OrdemProducaoDefault);
        copia(t->Q_Tara, w->Q_Tara);
        copia(t->Q_ValidarEtiqueta, w->Q_ValidarEtiqueta);
        t->vLinhaProducao = 1;
        linha(QStringLiteral("D"));
    }
    void TearDown() override {
        t.reset();
        copias.clear();
        w.reset();
        ModuleFixture::TearDown();
    }


    // The process type of the box's line, as the checks map it.
    void linha(const QString& tipo) {
        t->Operacao = tipo;
        t->v_origem = tipo;
        if (tipo == QLatin1String("D")) t->Origem = QStringLiteral("P");
        else if (tipo == QLatin1String("E") || tipo == QLatin1String("M") || tipo == QLatin1String("I") ||
                 tipo == QLatin1String("T"))
            t->Origem = tipo;
    }

    void abrirParametros() {
        w->Q_Parametros.close();
        w->Q_Parametros.paramByName(QStringLiteral("codigo_empresa")).setAsFloat(1);
        w->Q_Parametros.open();
    }



    // An open order of line 1 (programming date Null: a generic order) and an item of it for the
    // line's manual-exit process.
    void ordem(int id, int prioridade, const rt::Variant& programacao, int linhaProducao = 1) {
        exec("insert into kavro_pcp.tabela_pcp (id_tabela_pcp, codigo_empresa, id_linha_producao, descricao, "
             "  data_programacao, prioridade, situacao, operacao) "
             "values (:id, 1, :linha, 'ORDEM ' || :id, :programacao, :prioridade, 'A', 'P')",
             {{"id", id}, {"linha", linhaProducao}, {"programacao", programacao}, {"prioridade", prioridade}});
    }
    void item(int id, int ordemId, int sequencialProduto, int prioridade = 1) {
        exec("insert into kavro_pcp.item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, sequencial_produto, "
             "  situacao, prioridade_producao, quantidade_produzir, tipo_unidade_medida, id_processo, "
             "  qtd_minima_pecas, qtd_maxima_pecas) "
             "values (:id, :ordem, :produto, 'A', :prioridade, 1000, 'P', 1, 1, 20)",
             {{"id", id}, {"ordem", ordemId}, {"produto", sequencialProduto}, {"prioridade", prioridade}});
    }
    // A product of the demo's product line and material, boxed in packaging 1 (0.5 kg).
    void produto(int sequencial, const char* codigo) {
        exec("insert into kavro_ven.produto (sequencial_produto, codigo_produto, descricao, codigo_empresa, "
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
        t->vERRO.clear();
        t->FCodigoProduto = codigo;
        t->FPecas = pecas;
        t->numero_op.clear();
    }
};

}  // namespace kvtest
