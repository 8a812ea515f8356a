// The label request of a registered box: the request filled from the box, its order and the run's
// configuration, the layout chosen for it, and the wait for the generator.
#include "acquisition/codigos_erro.h"
#include "acquisition/thread_leitura.h"
#include "labels/regras_etiqueta.h"
#include "module/database_utilities.h"

#include <database/query.h>
#include <runtime/errors.h>
#include <runtime/numbers.h>
#include <runtime/text.h>

#include <cmath>

namespace kv {

namespace {

// A column of a statement that must be there (an error of the request otherwise).
rt::Variant valor(db::Query* q, const char* nome) {
    // A query that was not created becomes an exception as well, so GerarEtiqueta's catch handles
    // it like any other failure to prepare the request.
    if (!q) throw rt::Error(QStringLiteral("Campo \"%1\" não encontrado.").arg(QLatin1String(nome)));
    return q->fieldByName(QString::fromLatin1(nome)).asVariant();
}

// A column that may be absent.
rt::Variant valorSeExistir(db::Query* q, const char* nome) {
    // A missing query and a missing column both give a null Variant, so the request can still be
    // made without that value.
    const db::Field* f = q ? q->findField(QString::fromLatin1(nome)) : nullptr;
    return f ? f->asVariant() : rt::Variant();
}

}  // namespace

// Works in two stages: the request is filled inside one try block, then handed to a generator
// whose end is awaited. The result is true only if the generator says the label was printed;
// registration of the box is not undone on failure.
bool TThreadLeitura::GerarEtiqueta(TCaixa& caixa, int qtd, const QString& numeroCaixa) {
    // Without a product code no request is built, and this early return writes neither a monitor
    // line nor an event row.
    if (rt::trim(caixa.FCodigoProduto).isEmpty()) return false;

    TEtiqueta etq;
    try {
        const TConfiguracaoLinha& cfg = configuracao();
        etq.geraLoteEntrada = false;  // the box lot is registered already
        etq.validaTesteira = false;
        etq.imprimeTesteira = true;
        etq.usaSpoolImpressora = false;
        etq.atualizaPrateleira = false;
        // The limits for weight and pieces are still filled in further down, but the request asks
        // for no validation against them.
        etq.validaPeso = etq.validaTara = etq.validaQtdMinima = etq.validaQtdMaxima = false;
        etq.validaPesoMinimoMaximo = false;
        etq.qtdEtiquetas = qtd;
        etq.numeroCaixa = numeroCaixa;

        etq.imprimeCodigoFabricaCodBar = rt::floatOrZero(Parametro(QStringLiteral("imprime_empresa"))) == 1;
        etq.codigoFabricaCodBar = valor(Q_LinhaProducao, "codigo_fabrica").toString();
        etq.dataProducao = caixa.data_producao.toDateTime();
        etq.dataImpressa = caixa.p_data;
        etq.OrdemProducaoGenerica = caixa.generica == 0;
        // The null test comes first, so an unset value counts as "does not use yield" and is never
        // converted.
        etq.utilizaRendimento = !utiliza_rendimento.isNull() && utiliza_rendimento.toFloat() == 1;
        etq.origemProcessoLinha = caixa.v_origem;
        etq.operacaoProcessoTela = caixa.Operacao;
        etq.numeroLote = NumeroLoteEtiqueta(caixa.numero_lote);
        etq.pesoLiquido = caixa.Peso_Gravar;
        // The cast makes the addition run in long double. For example, a net weight of 20.5 with a
        // taraAgregada of 1.2 gives a gross weight of 21.7.
        etq.pesoBruto = static_cast<long double>(caixa.Peso_Gravar) + caixa.taraAgregada;
        etq.pesoPadraoReal = caixa.vPesoPadraoReal;
        etq.qtdPcMinima = static_cast<qint32>(valor(Q_DetalhesProduto, "qtd_minima_pecas").toInt());
        etq.qtdPcMaxima = static_cast<qint32>(valor(Q_DetalhesProduto, "qtd_maxima_pecas").toInt());
        etq.unidadeMedidaProduto = valor(Q_DetalhesProduto, "tipo_unidade_medida").toString();
        // Zero means no language was chosen: with idioma 0 and idioma_padrao 2 the request gets 2,
        // with idioma 3 it gets 3.
        etq.idIdioma = rt::Variant(idioma != 0 ? idioma : idioma_padrao);
        // May be 0 when no active layout is found; the value goes into the request as it is,
        // without a test here.
        etq.idLayoutImpressao = DefinirLayoutEtiqueta(caixa);
        etq.portaImpressora = cfg.parametrosProducao.text(QStringLiteral("PORTA_IMPRESSORA_1"));
        etq.pesoMinimo = caixa.peso_minimo;
        etq.pesoMaximo = caixa.peso_maximo;
        etq.codigoSif = Parametro(QStringLiteral("sif")).toString();
        etq.idParametroLote = caixa.parametro_lote;
        etq.tipoEmbalagem = rt::Variant(qint64(1));
        etq.tara = TaraEtiqueta(caixa.p_tara, caixa.p_pesoCarretilha, caixa.p_pesoGancheira,
                                caixa.peso_embalagem_agregado, caixa.taraAgregada);
        etq.taraEmbalagem = caixa.tara_embalagem;
        etq.taraCaixa = caixa.peso_embalagem_externa;
        etq.idLinhaProducao = vLinhaProducao;
        etq.producao = caixa.producao ? 1 : 0;
        etq.reimpressao = caixa.reimpressao ? 1 : 0;
        etq.reprocessamento = caixa.reprocessa ? 1 : 0;
        etq.reclassificacao = caixa.reclassifica ? 1 : 0;
        // A null Variant, not 0, stands for "no previous lot" when the box is not reprocessed.
        etq.idLoteAnteriorRep = caixa.reprocessa ? rt::Variant(caixa.id_lote_anterior) : rt::Variant();

        TEspecieEntrada especie;
        especie.reprocessa = caixa.reprocessa;
        especie.reclassifica = caixa.reclassifica;
        especie.operacao_lote = caixa.operacao_lote;
        especie.v_especieMovimento = caixa.v_especieMovimento;
        especie.v_especieReprocessamento = v_especieReprocessamento;
        especie.v_especieReclassificacao = v_especieReclassificacao;
        especie.tipo_movimento = caixa.tipo_movimento;
        especie.parametroReprocessamento = Parametro(QStringLiteral("REPROCESSAMENTO"));
        especie.parametroReclassificacao = Parametro(QStringLiteral("RECLASSIFICACAO"));
        const TEspecieEtiqueta e = EspecieEtiqueta(especie);
        // These two values live in the thread object, not in the box: they go into EspecieEtiqueta
        // and its answer is stored back, so the next box starts from what this one left.
        v_especieReprocessamento = e.v_especieReprocessamento;
        v_especieReclassificacao = e.v_especieReclassificacao;
        etq.especieMovimento = e.especieMovimento;
        etq.tipoMovimento = e.tipoMovimento;

        TDatasEntrada datas;
        datas.Operacao = caixa.Operacao;
        datas.Origem = caixa.Origem;
        datas.p_data = caixa.p_data;
        datas.dias_validade = valor(Q_DetalhesProduto, "dias_validade");
        datas.data_validade = valor(Q_DetalhesProduto, "data_validade");
        datas.data_abate = valor(Q_DetalhesProduto, "data_abate");
        datas.dias_congelamento = valor(Q_DetalhesProduto, "dias_congelamento");
        datas.sexo = valor(Q_DetalhesProduto, "sexo");
        datas.v_imprime_data_abate_reprocesso = caixa.v_imprime_data_abate_reprocesso;
        datas.data_abate_linha = caixa.data_abate;
        const rt::Variant codigoProduto = valor(Q_DetalhesProduto, "codigo_produto");
        // The lookup is passed as a function, so the product table is queried only if
        // DatasEtiqueta calls it. The product code is captured by value and the function does not
        // depend on the local variable.
        datas.diasValidadeProduto = [codigoProduto] {
            return BuscarValorCampo(QStringLiteral("KAVRO_VEN.PRODUTO"), QStringLiteral("DIAS_VALIDADE"),
                                    QStringLiteral("CODIGO_PRODUTO"), QString(), codigoProduto);
        };
        const TDatasEtiqueta d = DatasEtiqueta(datas);
        etq.dataValidade = d.dataValidade;
        etq.dataAbate = d.dataAbate;
        etq.dataCongelamento = d.dataCongelamento;
        etq.sexo = d.sexo;

        etq.idOrdemVenda = valorSeExistir(Q_DetalhesProduto, "ID_ORDEM_VENDA");
        etq.idTabelaPcp = valorSeExistir(Q_DetalhesProduto, "ID_TABELA_PCP");
        etq.idItemTabelaPcp = valorSeExistir(Q_DetalhesProduto, "ID_ITEM_TABELA_PCP");
        // A null value becomes 0, but the column itself must exist: valor raises an error if it
        // does not, unlike the three optional ids above.
        etq.sequencialProduto = rt::floatOrZero(valor(Q_DetalhesProduto, "sequencial_produto"));
        etq.codigoProduto = codigoProduto.toString();
        // The fraction is cut off, not rounded: 12.9 pieces go into the request as 12.
        etq.qtdPC = static_cast<qint32>(std::trunc(caixa.p_quantidade));
        etq.validaPcPrdRastreabilidade = caixa.utilizaControlePC;
        etq.nomeTerminal = cfg.estacao;
        etq.idProcesso = cfg.processo.floatOrZero(QStringLiteral("ID_PROCESSO"));
        etq.agruparProcesso = cfg.processo.text(QStringLiteral("AGRUPAR"));
        // The count has to exceed 1: a value of 1 or null gives false, 2 gives true.
        etq.utilizaProcessoProducao = cfg.processo.floatOrZero(QStringLiteral("POSSUI_PROCESSO_IRMAO")) > 1;
    } catch (const std::exception& e) {
        // The request could not be made: the box keeps its lot and gets an error row of its own; the
        // loop's error path follows (its row and its error label).
        Monitoragem(QStringLiteral("ERRO ao preparar a etiqueta: ") + QString::fromUtf8(e.what()));
        // Set before the row is written, because the same text is the row's message.
        caixa.vERRO = TextoErro("ERROR_9992");
        // The row waits for a database server that is away: the lot must not stay without a trace.
        AteOServidorResponder([&] { GravarEvento(TipoEvento::ErroEtiqueta, caixa.vERRO, caixa); });
        return false;
    }

    // The generator runs on its own thread; the box flow waits for the end of its run (the operator's
    // OK on any message it shows included), so boxes are labelled strictly one after another.
    auto conclusao = std::make_shared<TConclusaoEtiqueta>();
    // Drops any earlier generator first, so that the pointer is empty if the creation below
    // throws.
    v_gera_etiqueta.reset();
    try {
        v_gera_etiqueta = TGeraEtiquetaTesteira::CriarEtq(etq, false, conclusao);
    } catch (...) {
        // No generator, nothing to wait for: the label did not come out.
        RegistrarEtiquetaNaoImpressa(caixa, QStringLiteral("gerador de etiquetas não iniciado"));
        return false;
    }
    // The generator's result fields may be read only after this wait, since its run on the other
    // thread sets them.
    conclusao->Aguardar();
    // A registered box whose label did not reach the printer is written down with its box lot and the
    // reason, so that the lots without a label can be found (and reprinted). The box stays registered.
    const bool impressa = v_gera_etiqueta->etiquetaImpressa;
    // The reason belongs to the generator, so it has to be used before the reset below; the
    // outcome was copied to a local for the same reason.
    if (!impressa) RegistrarEtiquetaNaoImpressa(caixa, v_gera_etiqueta->motivoNaoImpressa);
    v_gera_etiqueta.reset();
    return impressa;
}

// The monitor line goes out first, so it is shown even while the event row is still waiting for
// the database. Both carry the same text.
void TThreadLeitura::RegistrarEtiquetaNaoImpressa(const TCaixa& caixa, const QString& motivo) {
    const QString texto = MensagemEtiquetaNaoImpressa(motivo);
    Monitoragem(QStringLiteral("Etiqueta não impressa, lote ") + rt::floatToStr(caixa.vIdLoteEntrada) +
                QStringLiteral(": ") + texto);
    AteOServidorResponder([&] { GravarEvento(TipoEvento::ErroEtiqueta, texto, caixa); });
}

// Looks for the layout in steps: the box's own when it does not use the default, then the one for
// the product and order, then the product's. The first hit wins, and 0 means that none was found
// or that the product's layout is inactive.
double TThreadLeitura::DefinirLayoutEtiqueta(const TCaixa& caixa) {
    if (!caixa.layout_padrao) return caixa.layout_impressao;
    // Both queries are closed to drop the previous box's rows. For operation "RE" the order query
    // is not opened again, and the active() test below skips it only because it was closed here.
    Q_Layout_Ordem->close();
    Q_Layout->close();
    // With no open product details there is nothing to read the keys from, and they are bound as
    // nulls below.
    const bool detalhes = Q_DetalhesProduto && Q_DetalhesProduto->active();
    const rt::Variant codigoProduto =
        detalhes ? Q_DetalhesProduto->fieldByName(QStringLiteral("CODIGO_PRODUTO")).asVariant() : rt::Variant();
    if (caixa.Operacao != QLatin1String("RE")) {
        // Both conditions are needed: parameter 1 with operation "RP" binds "S", while parameter 1
        // with another operation, or "RP" with parameter 0, binds "N".
        const bool reprocesso = rt::floatOrZero(Parametro(QStringLiteral("informar_layout_reprocesso"))) == 1 &&
                                caixa.Operacao == QLatin1String("RP");
        Q_Layout_Ordem->paramByName(QStringLiteral("layout_reprocesso"))
            .setAsString(reprocesso ? QStringLiteral("S") : QStringLiteral("N"));
        db::Param& produto = Q_Layout_Ordem->paramByName(QStringLiteral("codigo_produto"));
        db::Param& ordem = Q_Layout_Ordem->paramByName(QStringLiteral("id_tabela_pcp"));
        if (detalhes) {
            produto.setValue(db::ParamType::String, codigoProduto);
            ordem.setValue(db::ParamType::Float,
                           Q_DetalhesProduto->fieldByName(QStringLiteral("id_tabela_pcp")).asVariant());
        } else {
            // Bound explicitly as null, so that a product or order from an earlier box does not
            // stay in the parameters.
            produto.setNull(db::ParamType::String);
            ordem.setNull(db::ParamType::Float);
        }
        Q_Layout_Ordem->open();
    }
    if (Q_Layout_Ordem->active() && !Q_Layout_Ordem->isEmpty())
        return Q_Layout_Ordem->fieldByName(QStringLiteral("ID_LAYOUT_EXP")).asFloat();

    db::Param& produto = Q_Layout->paramByName(QStringLiteral("CODIGO_PRODUTO"));
    if (detalhes)
        produto.setValue(db::ParamType::String, codigoProduto);
    else
        produto.setNull(db::ParamType::String);
    Q_Layout->open();
    // The empty test must come first, as ATIVO can only be read from an existing row.
    if (Q_Layout->isEmpty() || Q_Layout->fieldByName(QStringLiteral("ATIVO")).asFloat() == 0) return 0;
    return Q_Layout->fieldByName(QStringLiteral("ID_LAYOUT_EXP")).asFloat();
}

}  // namespace kv
