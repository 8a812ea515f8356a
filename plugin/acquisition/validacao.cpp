// The check chain of a box reading: the fields of the reading, the pre-label and its line, the sample
// state, weight and pieces, then the order and the product with their limits. The first check that fails
// leaves its error text in vERRO and the later ones do not run. The reading is device input: a product
// code, weight or piece count that is no number (a damaged or misprinted label) refuses the box with the
// code that names the field, and the line goes on. A database error raises: the box loop logs it as an
// exception of the line.
#include "acquisition/codigos_erro.h"
#include "acquisition/thread_leitura.h"
#include "devices/Rotinas.h"
#include "module/database_utilities.h"
#include "production/regras_caixa.h"

#include <runtime/numbers.h>
#include <runtime/text.h>

namespace kv {

namespace {

const char* const kSqlCaixaUtilizada =
    " select id_lote_entrada from kavro_pcp.producao_automatica"
    "  where id_pre_etiqueta = :id_pre_etiqueta and id_lote_entrada is not null";

const char* const kSqlPreEtiqueta =
    " select pe.id_pre_etiqueta, pe.id_linha_producao, pe.amostra, pe.data_coleta_amostra, l.codigo_empresa"
    "   from kavro_pcp.pre_Etiqueta pe, kavro_pcp.linha_producao l"
    "  where l.id_linha_producao = pe.id_linha_producao"
    "    and pe.id_pre_etiqueta = :id_pre_etiqueta";

}  // namespace

void TThreadLeitura::ValidarLeitura(TCaixa& caixa) {
    // 1. Product code: leading zeros dropped.
    const TCodigoProdutoLido codigo = CodigoProdutoDaLeitura(caixa.FRetorno);
    if (codigo.numero) caixa.FCodigoProduto = codigo.codigo;
    if (!codigo.erro.isEmpty()) {
        caixa.vERRO = codigo.erro;
        return;
    }

    // 2. Pre-label number, as read.
    const TPreEtiquetaLida preEtiqueta = PreEtiquetaDaLeitura(caixa.FRetorno);
    caixa.FNumeroCaixa = preEtiqueta.numero;
    if (!preEtiqueta.erro.isEmpty()) {
        caixa.vERRO = preEtiqueta.erro;
        return;
    }
    const double idPreEtiqueta = TextoParaNumero(caixa.FNumeroCaixa, 0);

    // 3. A pre-label whose box lot is already in the log was used by an earlier box.
    Q_Aux->close();
    Q_Aux->setSql(QString::fromUtf8(kSqlCaixaUtilizada));
    Q_Aux->paramByName(QStringLiteral("id_pre_etiqueta")).setAsFloat(idPreEtiqueta);
    Q_Aux->open();
    const bool utilizada = !Q_Aux->isEmpty();
    Q_Aux->close();
    if (utilizada && !reimprimindo) {
        caixa.vERRO = TextoErro("ERROR_0005");
        return;
    }

    // 4. The pre-label, its line and company.
    Q_Aux->setSql(QString::fromUtf8(kSqlPreEtiqueta));
    Q_Aux->paramByName(QStringLiteral("id_pre_etiqueta")).setAsFloat(idPreEtiqueta);
    Q_Aux->open();
    if (Q_Aux->isEmpty()) {
        Q_Aux->close();
        caixa.vERRO = TextoErro("ERROR_0004");
        return;
    }
    vLinhaProducao = int(Q_Aux->fieldByName(QStringLiteral("id_linha_producao")).asInteger());
    caixa.vEmpresaCaixa = Q_Aux->fieldByName(QStringLiteral("codigo_empresa")).asFloat();
    const bool amostraPendente = Q_Aux->fieldByName(QStringLiteral("amostra")).asString() == QLatin1String("S") &&
                                 Q_Aux->fieldByName(QStringLiteral("data_coleta_amostra")).isNull();
    Q_Aux->close();

    // 4b. The line must be an active automated line that this user runs.
    Q_LinhaProducao->close();
    Q_LinhaProducao->paramByName(QStringLiteral("id_linha_producao")).setAsFloat(vLinhaProducao);
    Q_LinhaProducao->open();
    if (Q_LinhaProducao->isEmpty())
        caixa.vERRO = TextoErro("ERROR_0014");
    else
        vImprimiEtiquetaErro = int(Q_LinhaProducao->fieldByName(QStringLiteral("imprime_etiqueta_erro")).asInteger());

    // 4c. A box taken as a sample must have been collected before it comes back to the line; this says
    // more to the operator than an inactive line.
    if (amostraPendente && !reimprimindo) caixa.vERRO = TextoErro("ERROR_0018");
    if (!caixa.vERRO.isEmpty()) return;

    // 5. Weight, in grams followed by "g"; the text ends at a character of code 0.
    const TPesoLido peso = PesoDaLeitura(caixa.FRetorno);
    caixa.FTemperatura = peso.temperatura;
    caixa.FTipoLinha = peso.tipoLinha;
    caixa.FPeso = peso.peso;
    caixa.Peso_Gravar = peso.quilos;
    if (!peso.erro.isEmpty()) {
        caixa.vERRO = peso.erro;
        return;
    }

    // 6. Pieces: the PLC always sends them; a reader's pre-label may leave them at zero. A field that is
    // no number is an unread piece count on either kind of line.
    const TPecasLidas pecas = PecasDaLeitura(caixa.FRetorno, modoPLC());
    caixa.FPecas = pecas.pecas;
    if (!pecas.erro.isEmpty()) {
        caixa.vERRO = pecas.erro;
        return;
    }

    // 7. Product and order.
    caixa.Operacao = Q_LinhaProducao->fieldByName(QStringLiteral("Tipo_Processo")).asString();
    caixa.v_origem = caixa.Operacao;
    if (caixa.Operacao == QLatin1String("D"))
        caixa.Origem = QStringLiteral("P");
    else if (caixa.Operacao == QLatin1String("E") || caixa.Operacao == QLatin1String("M") ||
             caixa.Operacao == QLatin1String("I") || caixa.Operacao == QLatin1String("T"))
        caixa.Origem = caixa.Operacao;

    // Storage location: the line's process, else the line itself, else the box's own order (below).
    bool almoxarifadoDefinido = true;
    const double almoxProcesso = configuracao().processo.floatOrZero(QStringLiteral("CODIGO_ALMOXARIFADO"));
    db::Field& almoxLinha = Q_LinhaProducao->fieldByName(QStringLiteral("codigo_almoxarifado_producao"));
    if (almoxProcesso > 0)
        caixa.codigo_almoxarifado = almoxProcesso;
    else if (!almoxLinha.isNull())
        caixa.codigo_almoxarifado = almoxLinha.asFloat();
    else
        almoxarifadoDefinido = false;

    caixa.producao = false;
    caixa.reprocessa = false;
    caixa.reimpressao = false;
    if (utiliza_rendimento.isNull()) {
        utiliza_rendimento = BuscarConfiguracao(QStringLiteral("utiliza_rendimento"));
        if (utiliza_rendimento.isNull()) utiliza_rendimento = rt::Variant(0);
    }

    CarregarDadosProduto(caixa, caixa.FCodigoProduto);
    if (!almoxarifadoDefinido)
        caixa.codigo_almoxarifado =
            db::floatOrZero(Q_OrdemProducao, QStringLiteral("codigo_almoxarifado"), db::MissingColumn::IsNull);
    if (!caixa.vERRO.isEmpty()) return;

    // 8. Pieces, net weight and weight limits, remaining pieces of the order item.
    VerificarLimitesCaixa(caixa);
}

}  // namespace kv
