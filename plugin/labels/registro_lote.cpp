// Registration of a valid box as a box lot: its identifier, the production species, its box number and
// the kavro_pcp.lote_entrada row; the order item's produced quantity on reader-and-scale lines; then the
// success row of the production event log.
#include "acquisition/codigos_erro.h"
#include "acquisition/thread_leitura.h"
#include "module/database_utilities.h"

#include <runtime/numbers.h>
#include <runtime/text.h>

namespace kv {

namespace {

const char* const kSqlSequencialLote = " select kavro_pcp.sq_lote_entrada.nextval id_lote_entrada from dual";

const char* const kCaixaSemNumero =
    "Número da caixa não gerado: verifique a sequência de números de caixa, os parâmetros de numeração de "
    "etiquetas da empresa e o código de fábrica da linha.";

}  // namespace

void TThreadLeitura::RegistrarLoteEntrada(TCaixa& caixa) {
    caixa.vNumeroCaixaLote.clear();

    // 1. The lot's identifier.
    Q_Aux->close();
    Q_Aux->setSql(QString::fromUtf8(kSqlSequencialLote));
    Q_Aux->open();
    caixa.vIdLoteEntrada = Q_Aux->fieldByName(QStringLiteral("id_lote_entrada")).asFloat();
    Q_Aux->close();

    QString numeroCaixa;
    try {
        // 2. The production species.
        const rt::Variant producaoParam = Parametro(QStringLiteral("producao"));
        caixa.v_especieMovimento =
            BuscarValorCampo(QStringLiteral("KAVRO_MAT.TIPO_MOVIMENTACAO"), QStringLiteral("CODIGO_ESPECIE"),
                             QStringLiteral("CODIGO_TIPO_MOVIMENTACAO"), QString(), producaoParam)
                .toString();

        // 3. The box number. A box lot without a number could never be labelled nor found again: the box
        // is refused and none of its writes stays, so that its pre-label can come again once the numbering
        // is mended; the line goes on with the next box.
        numeroCaixa = GerarNumeroCaixa();
        if (numeroCaixa.isEmpty()) {
            caixa.vERRO = TextoErro("ERROR_9999") + QStringLiteral(": ") + QString::fromUtf8(kCaixaSemNumero);
            caixa.vDesfazerCaixa = true;
            return;
        }

        // 4. The box lot.
        db::Query* q = Q_InsereLoteEntrada;
        auto par = [q](const char* nome) -> db::Param& { return q->paramByName(QString::fromLatin1(nome)); };
        q->close();
        par("id_lote_entrada").setAsFloat(caixa.vIdLoteEntrada);
        par("numero_caixa").setAsString(numeroCaixa);
        par("data_producao").setAsDateTimeOrNull(caixa.data_producao);
        par("sequencial_produto").setAsFloat(rt::strToFloat(rt::trim(caixa.FSequencialProduto), rt::formatSettings()));
        par("peso").setAsFloat(caixa.Peso_Gravar);
        par("tipo_movimento").setAsFloatOrNull(producaoParam);
        par("especie_movimento").setAsString(caixa.v_especieMovimento);
        par("data_validade").setAsDateTimeOrNull(caixa.data_Validade);
        par("quantidade").setAsFloat(rt::numberOrZero(caixa.FPecas));
        par("tipo_embalagem").setAsString(QStringLiteral("1"));
        par("tara_total").setAsFloat(caixa.p_tara);
        par("reprocessamento").setAsFloat(caixa.reprocessa ? 1 : 0);
        par("reimpressao").setAsFloat(caixa.reimpressao ? 1 : 0);
        par("codigo_almoxarifado").setAsFloat(caixa.codigo_almoxarifado);
        par("tara_embalagem").setAsFloat(caixa.tara_embalagem);
        par("tara_caixa").setAsFloat(caixa.peso_embalagem_externa);
        par("data_etiqueta").setAsDateTime(DataServidor());
        par("id_idioma").setAsFloat(idioma != 0 ? idioma : idioma_padrao);
        par("data_impressa").setAsDateTimeOrNull(caixa.data_impressa);
        par("sexo").setAsString(caixa.sexo);
        par("origem").setAsString(caixa.Origem);
        par("nome_terminal").setAsString(configuracao().estacao);
        db::Param* ordem = Q_DetalhesProduto->findParam(QStringLiteral("ORDEM_PRODUCAO"));
        db::Param* item = Q_DetalhesProduto->findParam(QStringLiteral("ID_ITEM_TABELA_PCP"));
        par("id_tabela_pcp").setAsFloatOrNull(ordem ? ordem->value() : rt::Variant());
        par("id_item_tabela_pcp").setAsFloatOrNull(item ? item->value() : rt::Variant());
        par("id_parametro_lote").setAsFloat(caixa.parametro_lote);
        par("id_linha_producao").setAsFloat(vLinhaProducao);
        par("codigo_sif").setAsFloatOrNull(Parametro(QStringLiteral("sif")));
        par("id_ordem_venda")
            .setAsFloatOrNull(Q_DetalhesProduto->fieldByName(QStringLiteral("id_ordem_venda")).asVariant());
        par("data_abate").setAsDateOrNull(caixa.data_abate);
        par("peso_padrao_real").setAsFloat(caixa.vPesoPadraoReal);
        par("id_processo").setAsFloat(caixa.vIdProcesso);
        q->execSQL();
    } catch (...) {
        // No lot was registered: the event rows of this box must not mark its pre-label as used.
        caixa.vIdLoteEntrada = 0;
        throw;
    }
    caixa.vNumeroCaixaLote = numeroCaixa;

    // 5. Reader-and-scale lines close the order item once its quantity is reached.
    if (!modoPLC()) VerificaQuantidadeProduzida(caixa);

    // 6. The success row.
    GravarEvento(TipoEvento::Sucesso, QStringLiteral("Gerado Lote Entrada"), caixa);
}

}  // namespace kv
