#pragma once
// The production window over the demo plant with an acquisition thread that is never started: the box
// steps (checks, separation lot, registration, event rows) are called on it in the loop's order. The
// server clock stands at 10:00 of the current day, so that the demo orders are today's production.
#include "module_fixture.h"
#include "qstring_printer.h"

#include <acquisition/thread_leitura.h>
#include <memory>
#include <runtime/datetime.h>
#include <runtime/formatsettings.h>
#include <runtime/numbers.h>
#include <runtime/text.h>
#include <vector>
#include <window/U_ProducaoAutomatizada.h>

namespace kvtest {

// A box reading: product code (9), pre-label (10), temperature, line type, "%", pieces (2), "%", grams "g".
inline QString leitura(qint64 codigo, qint64 preEtiqueta, const QString& pecas, const QString& gramas) {
    return QStringLiteral("%1%2").arg(codigo, 9, 10, QLatin1Char('0')).arg(preEtiqueta, 10, 10, QLatin1Char('0')) +
           QStringLiteral("00%") + pecas + QStringLiteral("%") + gramas + QStringLiteral("g");
}

class ValidationFixture : public ModuleFixture {
protected:
    std::unique_ptr<kv::TF_ProducaoAutomatizada> w;
    std::unique_ptr<kv::TThreadLeitura> t;
    bool excecao = false;  // the last box ended in an exception
    QString textoExcecao;

    void SetUp() override {
        qputenv("KV_PLC_CAIXAS", "");  // the PLC simulator's box feeder stays off
        ModuleFixture::SetUp();
        sync();
        rt::formatSettings().decimalSeparator = u',';
        rt::formatSettings().thousandSeparator = u'.';
        relogio(10, 0);

        w = std::make_unique<kv::TF_ProducaoAutomatizada>();
        w->Q_Empresa.close();
        w->Q_Empresa.open();
        w->Q_Parametros.close();
        w->Q_Parametros.paramByName(QStringLiteral("codigo_empresa")).setAsFloat(1);
        w->Q_Parametros.open();
        w->Q_Processo.close();
        w->Q_Processo.paramByName(QStringLiteral("ID_LINHA_PRODUCAO")).setAsFloat(1);
        w->Q_Processo.open();
        w->edtestacao->setText(kv::NomeEstacao());  // the demo workstation, with the PLC tags

        // The thread is built on the PLC line, whose client library is the PLC simulator beside the test
        // program (the reader-and-scale line would open the workstation's serial ports); the boxes then
        // come from line 1 and the mode is the test's.
        selecionarLinha(2);
        t = std::make_unique<kv::TThreadLeitura>(w->edtprogresso, w.get());
        selecionarLinha(1);
        t->vEsteira = QStringLiteral("LEITOR/BALANCA");
        t->CriarQuerys();
        copia(t->Q_DetalhesProduto, w->Q_DetalhesProduto);
        copia(t->Q_OrdemProducao, w->Q_OrdemProducao);
        copia(t->Q_Prioridade_OP, w->Q_Prioridade_OP);
        copia(t->Q_OrdemProducaoDefault, w->Q_OrdemProducaoDefault);
        copia(t->Q_InsereLoteEntrada, w->Q_InsereLoteEntrada);
        copia(t->Q_Tara, w->Q_Tara);
        copia(t->Q_Aux, w->Q_Aux);
        copia(t->Q_InsereProducao_Automatica, w->Q_InsereProducao_Automatica);
        copia(t->Q_LinhaProducao, w->Q_LinhaProducao);
        copia(t->Q_ValidarEtiqueta, w->Q_ValidarEtiqueta);
        copia(t->Q_DestinoOP, w->Q_DestinoOP);
        copia(t->Q_LoteSeparacao, w->Q_LoteSeparacao);
        copia(t->Q_PreEtiquetaQtdAmostra, w->Q_PreEtiquetaQtdAmostra);
        copia(t->Q_InsereLoteSeparacao, w->Q_InsereLoteSeparacao);
        copia(t->Q_PreEtiqueta, w->Q_PreEtiqueta);
        copia(t->Q_AlteraPreEtiqueta, w->Q_AlteraPreEtiqueta);
        copia(t->Q_BuscaOPAtiva, w->Q_BuscaOPAtiva);
    }
    void TearDown() override {
        t.reset();
        copias.clear();
        w.reset();
        ModuleFixture::TearDown();
    }

    void selecionarLinha(double linha) {
        for (w->Q_Empresa.first(); !w->Q_Empresa.eof(); w->Q_Empresa.next())
            if (w->Q_Empresa.fieldByName(QStringLiteral("id_linha_producao")).asFloat() == linha) return;
        FAIL() << "line " << linha << " is not in the line list";
    }




    // The per-box reset of the loop.
    void zerar() {
        t->vERRO.clear();
        t->FCodigoProduto.clear();
        t->FNumeroCaixa.clear();
        t->FTemperatura.clear();
        t->FTipoLinha.clear();
        t->FPecas.clear();
        t->FPeso.clear();
        t->FPesoUN.clear();
        t->FSequencialProduto.clear();
        t->FRetorno.clear();
        t->numero_op.clear();
        t->layout_padrao = true;
        t->data_producao = rt::Variant();
        t->data_Validade = rt::Variant();
        t->data_abate = rt::Variant();
        t->vIdLoteEntrada = 0;
        t->vPesoPadraoReal = 0;
        t->vIdProcesso = 0;
    }

    // One box as the loop handles it: checks, separation lot, registration with its success row, all in
    // the box's unit of work; a refused box leaves its error row, an exception its exception row.
    void processar(const QString& retorno) {
        zerar();
        excecao = false;
        textoExcecao.clear();
        t->FRetorno = retorno;
        try {
            t->ProcessarCaixa();
        } catch (const std::exception& e) {
            excecao = true;
            textoExcecao = QString::fromUtf8(e.what());
            t->GravarEvento(kv::TThreadLeitura::TipoEvento::Excecao, t->vERRO);
        }
    }

    // The latest event row.
    struct Evento {
        bool existe = false;
        rt::Variant linha, preEtiqueta, lote, op;
        QString mensagem, stringPlc;
    };
    Evento ultimoEvento() {
        Evento e;
        const auto rs = exec("select id_linha_producao, id_pre_etiqueta, id_lote_entrada, id_tabela_pcp, mensagem_erro, "
                             "string_plc from kavro_pcp.producao_automatica "
                             "order by id_producao_automatica desc");
        if (rs.rows.isEmpty()) return e;
        const auto& r = rs.rows.first();
        e.existe = true;
        e.linha = r.at(0);
        e.preEtiqueta = r.at(1);
        e.lote = r.at(2);
        e.op = r.at(3);
        e.mensagem = r.at(4).toString();
        e.stringPlc = r.at(5).toString();
        return e;
    }
};

}  // namespace kvtest
