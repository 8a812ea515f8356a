// Production rules of a box: production date and box number, the production order and item the box is
// made for with the product's details, the tare, the box checks against the order's limits, and the
// closing of an item once its quantity is produced.
#include <database/types.h>
#include "acquisition/codigos_erro.h"
#include "acquisition/thread_leitura.h"
#include "production/numero_caixa.h"
#include "production/regras_caixa.h"

#include <module/database_utilities.h>
#include <runtime/datetime.h>
#include <runtime/numbers.h>
#include <runtime/text.h>

namespace kv {

namespace {

// The local queries of these rules open on this database name, and the thread passes it on when it
// asks for a box number.
const QString kDataBase = QStringLiteral("Data_Base");

// Texts of the error table that these rules give.
const QString kErro0006 = TextoErro("ERROR_0006");
// Given by CarregarDadosProduto when the item already stands at situation 'C'.
const QString kErro0016 = TextoErro("ERROR_0016");
// Given by VerificarLimitesCaixa when a box holds more pieces than the item's remaining balance.
const QString kErro0017 = TextoErro("ERROR_0017");

// Number masks of box numbers and factory codes.
const QString kMascaraCaixa = QStringLiteral("00000000");
const QString kMascaraFabrica = QStringLiteral("000");

double numero(db::Query& q, const QString& campo) { return q.fieldByName(campo).asFloat(); }
QString texto(db::Query& q, const QString& campo) { return q.fieldByName(campo).asString(); }

// The day a box belongs to, by the plant parameters' start hour and transaction hour.
rt::DateTime dataBaseProducao(const TThreadLeitura& t, rt::DateTime agora) {
    // Both hours go as text to the three-argument function of the outer namespace, which works out
    // the day. The kv:: prefix is needed there: plain name lookup would stop at this two-argument
    // helper and the call would not compile.
    const QString inicio = t.Parametro(QStringLiteral("hora_inicio_dia")).toString();
    const QString transacao = t.Parametro(QStringLiteral("hora_transacao")).toString();
    return kv::dataBaseProducao(inicio, transacao, agora);
}

}  // namespace

// ---- production date and box number -------------------------------------------------------------

void TThreadLeitura::DefinirDataProducao(TCaixa& caixa) {
    caixa.tipo_movimento = rt::floatOrZero(Parametro(QStringLiteral("producao")));

    // One reading of the server clock serves both the production day and the fallback slaughter
    // date, so the two cannot come from different moments.
    const rt::DateTime agora = DataServidor();
    caixa.data_producao = rt::Variant::fromDate(dataBaseProducao(*this, agora));

    // The day given by the plant rule is a default: a date set on the item replaces it, and a null
    // one leaves it standing. This must come before the label date and p_data, which are both
    // taken from the result.
    const bool detalhesAbertos = Q_DetalhesProduto && Q_DetalhesProduto->active();
    if (detalhesAbertos) {
        const rt::Variant dp = Q_DetalhesProduto->fieldByName(QStringLiteral("data_producao")).asVariant();
        if (!dp.isNull()) caixa.data_producao = rt::Variant::fromDate(dp.toDateTime());
    }

    // The slaughter date comes from the item; a closed product query raises here like any missing
    // column would.
    if (!Q_DetalhesProduto) throw rt::Error(QStringLiteral("Campo \"DATA_ABATE\" não encontrado."));
    // An item without a slaughter date gets the server's current moment, not the production day
    // worked out above, so the two can differ when the plant rule places the box on another day.
    const rt::Variant abate = Q_DetalhesProduto->fieldByName(QStringLiteral("DATA_ABATE")).asVariant();
    caixa.data_abate = abate.isNull() ? rt::Variant::fromDate(agora) : rt::Variant::fromDate(abate.toDateTime());

    // Copied after the item's own production date was applied, so an item with data_producao but
    // no data_etiqueta prints data_producao. A label date changes what is printed and leaves
    // data_producao as it is.
    caixa.data_impressa = caixa.data_producao;
    if (detalhesAbertos) {
        const rt::Variant etiqueta = Q_DetalhesProduto->fieldByName(QStringLiteral("data_etiqueta")).asVariant();
        if (!etiqueta.isNull()) caixa.data_impressa = rt::Variant::fromDate(etiqueta.toDateTime());
    }

    // The day part of the final production date. CarregarDadosProduto adds the days of validity to
    // it, so it has to be set before any expiry date is worked out.
    caixa.p_data = rt::dateOf(caixa.data_producao.toDateTime());
}

// Works in two guarded steps: the factory code first, then the mask and the number. A lost
// connection leaves both steps as an exception, so callers must expect it besides the empty text.
// Any other failure costs just the factory code in the first step, but the whole number in the
// second.
QString GerarNumeroCaixaLinha(double idLinha, const QString& dataBaseName, QString* codigoFabricaLido) {
    // The line's factory code; without it only a number that does not carry it can be made.
    QString codigoFabrica;
    try {
        db::Query q(dataBaseName);
        q.setSql(
            QStringLiteral("select /*PRG #8214*/ lp.codigo_fabrica\n"
                           "  from kavro_pcp.linha_producao lp\n"
                           " where lp.id_linha_producao = :id_linha_producao"));
        q.paramByName(QStringLiteral("id_linha_producao")).setAsFloat(idLinha);
        q.open();
        if (!q.isEmpty()) codigoFabrica = texto(q, QStringLiteral("codigo_fabrica"));
    } catch (const db::ConnectionLostError&) {
        throw;  // the whole box is taken again once the server answers
    } catch (...) {
        codigoFabrica.clear();
    }
    // Handed over before the number is made, so the caller has the factory code even when the
    // second step fails and returns empty text.
    if (codigoFabricaLido) *codigoFabricaLido = codigoFabrica;

    try {
        QString mascara;
        // These starting values hold when the company has no parameter row: the mask stays empty,
        // which selects kMascaraCaixa below, and the factory code is not appended.
        double imprimeEmpresa = 0;
        {
            // The line's own record tells the company. A null company is bound as a typed null,
            // which equals nothing in SQL, so the query gives no row and the defaults above apply.
            const rt::Variant empresa =
                BuscarValorCampo(QStringLiteral("KAVRO_PCP.LINHA_PRODUCAO"), QStringLiteral("CODIGO_EMPRESA"),
                                 QStringLiteral("ID_LINHA_PRODUCAO"), QString(), rt::Variant(idLinha));
            db::Query q(dataBaseName);
            q.setSql(
                QStringLiteral("select /*PRG #8214*/ p.*, e.sif, p.imprime_empresa\n"
                               "  from kavro_pcp.parametro_numero_etiqueta p, kavro_fis.empresa e\n"
                               " where p.codigo_empresa = e.codigo_empresa\n"
                               "   and e.codigo_empresa = :codigo_empresa"));
            q.paramByName(QStringLiteral("codigo_empresa"))
                .setValue(db::ParamType::Float, empresa.isNull() ? rt::Variant() : rt::Variant(empresa.toFloat()));
            q.open();
            if (!q.isEmpty()) {
                q.first();
                mascara = texto(q, QStringLiteral("formato_numero_caixa"));
                imprimeEmpresa = numero(q, QStringLiteral("imprime_empresa"));
            }
        }

        // Drawn after the mask and the company flag were read, so a failure in those reads uses up
        // no number. If a later step fails, the number drawn is not handed to the caller, so gaps
        // in the box numbers are possible.
        const double n = ProximoSequencial(QStringLiteral("KAVRO_PCP.SQ_NUMERO_CAIXA"));
        QString numeroCaixa = rt::formatFloat(mascara.isEmpty() ? kMascaraCaixa : mascara, n);
        if (imprimeEmpresa == 1)
            numeroCaixa += rt::formatFloat(kMascaraFabrica, rt::strToFloat(rt::trim(codigoFabrica)));
        return numeroCaixa;
    } catch (const db::ConnectionLostError&) {
        throw;
    } catch (...) {
        return QString();
    }
}

// Uses the thread's own line and does not ask for the factory code.
QString TThreadLeitura::GerarNumeroCaixa() { return GerarNumeroCaixaLinha(vLinhaProducao, kDataBase); }

// ---- production order resolution ---------------------------------------------------------------

void TThreadLeitura::BuscarOrdemProducao(TCaixa& caixa, const QString& codigoProduto) {
    // A reprocess line does not look for an order: the box stays with what the last search found.
    if (caixa.Operacao == QLatin1String("RE")) return;

    // Closed before their parameters change, so that no row of the search before can be taken for
    // a candidate of this box.
    Q_Prioridade_OP->close();
    Q_OrdemProducaoDefault->close();

    // The default-order query is given code "0" when either the box's code or the argument is
    // empty. The priority query further down takes the box's code as it stands.
    const double codigoEmpresa = configuracao().codigoEmpresa();
    const QString codigo =
        !caixa.FCodigoProduto.isEmpty() && !codigoProduto.isEmpty() ? codigoProduto : QStringLiteral("0");
    // Starts as the box's code, untrimmed. BuscarPrioridadeOrdemProducao replaces it when just the
    // trimmed code finds orders, for example "123 " becoming "123", and both the order query below
    // and CarregarDadosProduto rely on the result.
    caixa.codigoProdutoBusca = caixa.FCodigoProduto;

    // Fresh plant parameters: their transaction hour decides the production day of this box.
    Q_Parametros->close();
    Q_Parametros->paramByName(QStringLiteral("codigo_empresa")).setAsFloat(codigoEmpresa);
    Q_Parametros->open();
    const rt::DateTime data = dataBaseProducao(*this, DataServidor());

    const double idProcesso = configuracao().processo.floatOrZero(QStringLiteral("id_processo"));

    db::Query& padrao = *Q_OrdemProducaoDefault;
    padrao.paramByName(QStringLiteral("codigo_produto")).setAsString(codigo);
    padrao.paramByName(QStringLiteral("id_linha_producao")).setAsFloat(vLinhaProducao);
    padrao.paramByName(QStringLiteral("codigo_empresa")).setAsFloat(codigoEmpresa);
    padrao.paramByName(QStringLiteral("id_processo")).setAsFloat(idProcesso);
    padrao.paramByName(QStringLiteral("data")).setAsDate(data);
    padrao.open();
    padrao.first();

    // Default orders win when their first row carries an id. Operation "I" goes to the priority
    // query even if a default order exists. One of the two branches sets the pointer, so it is not
    // null in the loop below.
    db::Query* candidatas = nullptr;
    if (!padrao.isEmpty() && !padrao.fieldByName(QStringLiteral("id_tabela_pcp")).isNull() &&
        caixa.Operacao != QLatin1String("I")) {
        caixa.generica = numero(padrao, QStringLiteral("generica"));
        candidatas = &padrao;
    } else {
        db::Query& prioridade = *Q_Prioridade_OP;
        prioridade.paramByName(QStringLiteral("id_linha_producao")).setAsFloat(vLinhaProducao);
        prioridade.paramByName(QStringLiteral("codigo_produto")).setAsString(caixa.FCodigoProduto);
        prioridade.paramByName(QStringLiteral("id_processo")).setAsFloat(idProcesso);
        prioridade.open();
        prioridade.first();
        if (!prioridade.isEmpty() && !prioridade.fieldByName(QStringLiteral("id_tabela_pcp")).isNull())
            caixa.generica = numero(prioridade, QStringLiteral("generica"));
        else
            BuscarPrioridadeOrdemProducao(caixa);
        // The retry with the trimmed code reopens this same query, so the pointer is right whether
        // the first or the second attempt found the orders. If neither did, no usable id comes
        // from it and the list below gets none.
        candidatas = &prioridade;
    }

    // List 9 is rebuilt from the chosen query for this search, before the order query opens.
    // Without the clearing, ids of the box before would stay among those of this one. Rows with an
    // empty id add nothing.
    LimparClausulaIn(9);
    for (candidatas->first(); !candidatas->eof(); candidatas->next()) {
        const QString id = rt::trim(texto(*candidatas, QStringLiteral("id_tabela_pcp")));
        if (!id.isEmpty()) InserirClausulaIn(9, rt::Variant(rt::strToFloat(id)));
    }
    // The loop ends past the last row; this puts the query back on its first candidate.
    candidatas->first();

    // Searched by codigoProdutoBusca, not by the box's code, because the candidates may have been
    // found with the trimmed code alone.
    Q_OrdemProducao->close();
    Q_OrdemProducao->paramByName(QStringLiteral("codigo_produto")).setAsString(caixa.codigoProdutoBusca);
    Q_OrdemProducao->open();
    Q_OrdemProducao->first();
    caixa.v_imprime_data_abate_reprocesso = false;

    // An order id of 0 counts as no order, just like an empty result. CarregarDadosProduto makes
    // the same test on this query and clears the error when an order is there.
    if (Q_OrdemProducao->isEmpty() || numero(*Q_OrdemProducao, QStringLiteral("ID_TABELA_PCP")) == 0)
        caixa.vERRO = kErro0006;
}

// Second attempt at the priority search, with the product code trimmed. The line and process
// parameters are not set here, so BuscarOrdemProducao must have set them first. When nothing is
// found the box stays as it was, with its untrimmed search code.
void TThreadLeitura::BuscarPrioridadeOrdemProducao(TCaixa& caixa) {
    const QString codigo = rt::trim(caixa.FCodigoProduto);
    db::Query& prioridade = *Q_Prioridade_OP;
    prioridade.close();
    prioridade.paramByName(QStringLiteral("codigo_produto")).setAsString(codigo);
    prioridade.open();
    prioridade.first();
    if (prioridade.isEmpty() || prioridade.fieldByName(QStringLiteral("id_tabela_pcp")).isNull()) return;

    caixa.generica = numero(prioridade, QStringLiteral("generica"));
    // Only the trimmed code found the orders: the rest of the search looks for the product by it.
    caixa.codigoProdutoBusca = codigo;

    // When the search was started by CarregarDadosProduto, this opening does not last: that method
    // closes the product query once the search returns and opens it again for the order found.
    Q_DetalhesProduto->close();
    Q_DetalhesProduto->paramByName(QStringLiteral("ordem_producao"))
        .setValue(db::ParamType::Float,
                  db::fieldOrNull(Q_OrdemProducao, QStringLiteral("id_tabela_pcp"), db::MissingColumn::IsNull));
    Q_DetalhesProduto->paramByName(QStringLiteral("id_item_tabela_pcp"))
        .setValue(db::ParamType::Float, prioridade.fieldByName(QStringLiteral("id_item_tabela_pcp")).asVariant());
    Q_DetalhesProduto->paramByName(QStringLiteral("codigo_produto")).setAsString(codigo);
    Q_DetalhesProduto->paramByName(QStringLiteral("origem")).setAsString(caixa.Origem);
    Q_DetalhesProduto->open();
}

// Finds the order, opens the product details for it, checks the item's situation, then fills lot,
// limits, dates, tare and the piece-balance flag. Code "0" or empty leaves the box untouched. With
// no order, or with a concluded item, it sets vERRO and returns before the limits, dates and tare
// are worked out, so callers must look at vERRO before using them.
void TThreadLeitura::CarregarDadosProduto(TCaixa& caixa, const QString& codigoProduto) {
    if (codigoProduto == QLatin1String("0") || codigoProduto.isEmpty()) return;

    BuscarOrdemProducao(caixa, codigoProduto);
    Q_DetalhesProduto->close();

    // A reprocess line whose first box found no order yet has the order statement still closed.
    const rt::Variant ordem =
        db::fieldOrNull(Q_OrdemProducao, QStringLiteral("ID_TABELA_PCP"), db::MissingColumn::IsNull);
    // The product query was closed just above and stays closed on this path.
    if (ordem.isNull() || ordem.toFloat() == 0) {
        Q_DetalhesProduto->paramByName(QStringLiteral("ORDEM_PRODUCAO")).setAsFloat(0);
        caixa.vERRO = kErro0006;
        return;
    }

    // The product is looked for by the code that found its orders (the code itself, or trimmed when
    // only the trimmed code found them).
    const QString codigo =
        caixa.codigoProdutoBusca == rt::trim(codigoProduto) ? caixa.codigoProdutoBusca : codigoProduto;
    Q_DetalhesProduto->paramByName(QStringLiteral("ORDEM_PRODUCAO")).setAsFloat(ordem.toFloat());
    caixa.numero_op = ordem.toString();
    // An order is there, so an error left by an earlier search no longer applies. On a reprocess
    // line the search returns without touching vERRO, which makes this the place where it is
    // cleared.
    caixa.vERRO.clear();
    Q_DetalhesProduto->paramByName(QStringLiteral("ID_ITEM_TABELA_PCP"))
        .setValue(db::ParamType::Float, Q_OrdemProducao->fieldByName(QStringLiteral("ID_ITEM_TABELA_PCP")).asVariant());
    Q_DetalhesProduto->paramByName(QStringLiteral("CODIGO_PRODUTO")).setAsString(codigo);
    Q_DetalhesProduto->paramByName(QStringLiteral("ORIGEM")).setAsString(caixa.Origem);
    Q_DetalhesProduto->open();
    Q_DetalhesProduto->first();

    // The item's situation now: it may have been concluded since the order was found.
    QString situacao;
    // Stays null when the item query gives no row, and the box then gets process 0.
    rt::Variant idProcesso;
    {
        db::Query q(kDataBase);
        q.setSql(
            QStringLiteral("select i.situacao, i.quantidade_produzida, i.id_processo\n"
                           "  from kavro_pcp.item_tabela_pcp i, kavro_ven.produto p\n"
                           " where i.sequencial_produto = p.sequencial_produto\n"
                           "   and i.id_item_tabela_pcp = :id_item_tabela_pcp"));
        // A null item id matches no row, so the situation stays empty and the box goes on as for
        // an item that is not concluded.
        const rt::Variant item = Q_DetalhesProduto->fieldByName(QStringLiteral("id_item_tabela_pcp")).asVariant();
        q.paramByName(QStringLiteral("id_item_tabela_pcp"))
            .setValue(db::ParamType::Integer, item.isNull() ? rt::Variant() : rt::Variant(item.toInt()));
        q.open();
        if (!q.isEmpty()) {
            situacao = texto(q, QStringLiteral("situacao"));
            idProcesso = q.fieldByName(QStringLiteral("id_processo")).asVariant();
        }
    }
    // VerificaQuantidadeProduzida writes this 'C' once the quantity is reached, so the next box
    // loaded for the item stops here.
    if (situacao == QLatin1String("C")) {
        caixa.vERRO = kErro0016;
        return;
    }

    caixa.vIdProcesso = rt::floatOrZero(idProcesso);
    // Kept in the thread and not in the box, so it holds for what follows until another product is
    // loaded.
    idioma_padrao = numero(*Q_DetalhesProduto, QStringLiteral("id_idioma"));
    caixa.FSequencialProduto = texto(*Q_DetalhesProduto, QStringLiteral("sequencial_produto"));

    db::Query& d = *Q_DetalhesProduto;
    if (!d.isEmpty()) {
        // Lot parameters of the item; a box of an item without them carries none (never those of the
        // box before).
        if (caixa.Operacao != QLatin1String("RE") && caixa.v_origem != QLatin1String("T") &&
            !d.fieldByName(QStringLiteral("id_parametro_lote")).isNull()) {
            caixa.parametro_lote = numero(d, QStringLiteral("id_parametro_lote"));
            caixa.operacao_lote = texto(d, QStringLiteral("operacao_lote"));
            caixa.numero_lote = texto(d, QStringLiteral("numero_lote"));
        } else {
            caixa.parametro_lote = 0;
            caixa.operacao_lote.clear();
            caixa.numero_lote.clear();
        }

        // Limits of the item, or around the product's standard gross weight.
        const double pesoBruto = numero(d, QStringLiteral("peso_bruto"));
        const double limiteMaximo = numero(d, QStringLiteral("limite_maximo_peso"));
        const double limiteMinimo = numero(d, QStringLiteral("limite_minimo_peso"));
        // The minimum goes before the maximum here, the reverse of the order in which they are
        // read. All three are plain doubles, so the compiler would not notice a swap.
        const TLimitesPeso limites = LimitesPesoItem(pesoBruto, limiteMinimo, limiteMaximo);
        caixa.peso_maximo = limites.peso_maximo;
        caixa.peso_minimo = limites.peso_minimo;
        caixa.peca_minima = numero(d, QStringLiteral("qtd_minima_pecas"));
        caixa.peca_maxima = numero(d, QStringLiteral("qtd_maxima_pecas"));

        // Has to run with the product query open, since it reads the item's dates, and before the
        // expiry date, which counts from the p_data it sets.
        DefinirDataProducao(caixa);

        // Expiry date.
        const double diasValidade = numero(d, QStringLiteral("dias_validade"));
        if (caixa.Operacao != QLatin1String("RE") && caixa.Origem != QLatin1String("T")) {
            // The first source that has a value wins: the item's expiry date, then its days of
            // validity, then the days on the product record. For example, with no date on the
            // item, p_data of 10 May and 30 days, the box expires on 9 June.
            const rt::Variant validade = d.fieldByName(QStringLiteral("data_validade")).asVariant();
            if (!validade.isNull()) {
                caixa.data_Validade = rt::Variant::fromDate(validade.toDateTime());
            } else if (diasValidade > 0) {
                caixa.data_Validade = rt::Variant::fromDate(caixa.p_data + diasValidade);
            } else {
                // Reached when the item has neither a date nor a positive number of days. Null
                // days on the product leave the box without an expiry date, while 0 days make it
                // expire on p_data itself.
                const rt::Variant diasProduto =
                    BuscarValorCampo(QStringLiteral("KAVRO_VEN.PRODUTO"), QStringLiteral("DIAS_VALIDADE"),
                                     QStringLiteral("CODIGO_PRODUTO"), QString(), rt::Variant(codigo));
                caixa.data_Validade =
                    diasProduto.isNull() ? rt::Variant() : rt::Variant::fromDate(caixa.p_data + diasProduto.toFloat());
            }
        } else {
            // Reprocess boxes and those of origin "T" skip the item's expiry date and the product
            // record: the item's days count as they are, so 0 days gives p_data.
            caixa.data_Validade = rt::Variant::fromDate(caixa.p_data + diasValidade);
        }

        caixa.sexo = texto(d, QStringLiteral("sexo"));
    }

    CalcularTara(caixa);

    // The piece balance against the raw material: production orders whose slaughter destination
    // asks for it, on lines that do not switch it off. Whatever goes wrong here leaves it off.
    caixa.utilizaControlePC = false;
    try {
        if (!d.isEmpty() && texto(d, QStringLiteral("OPERACAO")) == QLatin1String("P")) {
            db::Query q(kDataBase);
            // An item tied to a sales order follows that order's slaughter destination. One
            // without follows the domestic-market destination of type 'D'; should several rows
            // match, the first one returned decides.
            const rt::Variant ordemVenda = d.fieldByName(QStringLiteral("ID_ORDEM_VENDA")).asVariant();
            if (ordemVenda.isNull()) {
                q.setSql(
                    QStringLiteral("SELECT DA.UTILIZA_CONTROLE_PECA, DA.DATA_PRODUCAO_DATA_ABATE\n"
                                   "  FROM KAVRO_PEC.DESTINO_ABATE DA\n"
                                   " WHERE DA.MERCADO_INTERNO = 1\n"
                                   "   AND DA.TIPO_DESTINO = 'D'"));
            } else {
                q.setSql(
                    QStringLiteral("SELECT DA.UTILIZA_CONTROLE_PECA, DA.DATA_PRODUCAO_DATA_ABATE\n"
                                   "  FROM KAVRO_PEC.DESTINO_ABATE DA, KAVRO_VEN.ORDEM_VENDA OV\n"
                                   " WHERE OV.ID_DESTINO_ABATE = DA.ID_DESTINO_ABATE\n"
                                   "   AND OV.ID_ORDEM_VENDA = :ID_ORDEM_VENDA"));
                q.paramByName(QStringLiteral("ID_ORDEM_VENDA")).setAsFloat(ordemVenda.toFloat());
            }
            q.open();
            if (!q.isEmpty()) {
                q.first();
                rt::Variant desativar = db::fieldOrNull(Q_LinhaProducao, QStringLiteral("DESATIVAR_CONTROLE_PC_PRODUZ"),
                                                        db::MissingColumn::IsNull);
                // A null read above may mean that the column was not available or that its value
                // is null. The line's record is looked up just in the first case; a null that was
                // really read stays null and keeps the control off.
                if (!Q_LinhaProducao || !Q_LinhaProducao->active() ||
                    !Q_LinhaProducao->findField(QStringLiteral("DESATIVAR_CONTROLE_PC_PRODUZ")))
                    desativar = BuscarValorCampo(
                        QStringLiteral("KAVRO_PCP.LINHA_PRODUCAO"), QStringLiteral("DESATIVAR_CONTROLE_PC_PRODUZ"),
                        QStringLiteral("ID_LINHA_PRODUCAO"), QString(), rt::Variant(vLinhaProducao));
                caixa.utilizaControlePC = numero(q, QStringLiteral("UTILIZA_CONTROLE_PECA")) == 1 &&
                                          !desativar.isNull() && desativar.toFloat() == 0;
            }
        }
    } catch (const db::ConnectionLostError&) {
        throw;
    } catch (...) {
        caixa.utilizaControlePC = false;
    }
}

// ---- tare, limits and produced quantity ---------------------------------------------------------

void TThreadLeitura::CalcularTara(TCaixa& caixa) {
    // Zeroed before the check for open product details, so a box whose product is not loaded
    // leaves with no tare instead of one from an earlier load.
    caixa.p_pesoCarretilha = caixa.p_pesoGancheira = caixa.peso_embalagem_externa = caixa.tara_embalagem =
        caixa.taraAgregada = caixa.peso_embalagem_agregado = caixa.p_tara = 0;
    Q_Tara->close();
    if (!Q_DetalhesProduto || !Q_DetalhesProduto->active()) return;

    // A box read without its piece count is tared with the count of the last box that had one.
    p_qtd_pc = PecasDaTara(caixa.FPecas, p_qtd_pc);

    db::Query& t = *Q_Tara;
    t.paramByName(QStringLiteral("p_qtd_pc")).setAsFloat(p_qtd_pc);
    t.paramByName(QStringLiteral("codigo_produto"))
        .setAsString(Q_DetalhesProduto->fieldByName(QStringLiteral("CODIGO_PRODUTO")).asString());
    t.paramByName(QStringLiteral("ID_ITEM_TABELA_PCP"))
        .setValue(db::ParamType::Float,
                  db::fieldOrNull(Q_OrdemProducao, QStringLiteral("id_item_tabela_pcp"), db::MissingColumn::IsNull));
    t.open();
    t.first();

    // Everything the calculation needs is gathered here from the tare query, the product details
    // and the plant parameters, so that CalcularTaraCaixa works on plain values.
    TTaraEntrada e;
    e.utiliza_embalagem_plastica = numero(t, QStringLiteral("utiliza_embalagem_plastica"));
    e.peso_embalagem = numero(t, QStringLiteral("peso_embalagem"));
    e.tara_embalagem = numero(t, QStringLiteral("tara_embalagem"));
    e.peso_embalagem_plastica = numero(t, QStringLiteral("peso_embalagem_plastica"));
    e.tara_embalagem_prg = numero(t, QStringLiteral("tara_embalagem_prg"));
    e.tara_total = numero(t, QStringLiteral("tara_total"));

    // Carcasses hang on a pulley, and some on a hanger as well: the plant's are read only for them.
    db::Query& d = *Q_DetalhesProduto;
    e.tipo_classificacao = texto(d, QStringLiteral("tipo_classificacao"));
    e.tara_carretilha = numero(d, QStringLiteral("tara_carretilha"));
    e.utiliza_gancheira = numero(d, QStringLiteral("utiliza_gancheira"));
    e.tara_gancheira = numero(d, QStringLiteral("tara_gancheira"));
    // Asked after the classification was filled in above. For other products the plant values keep
    // the defaults of the structure.
    if (e.carcaca()) {
        e.tara_carretilha_planta = rt::floatOrZero(Parametro(QStringLiteral("tara_carretilha")));
        e.tara_gancheira_planta = rt::floatOrZero(Parametro(QStringLiteral("tara_gancheira")));
    }

    const TTaraCaixa tara = CalcularTaraCaixa(e);
    caixa.vUtilizaEmbalagemPlastica = tara.vUtilizaEmbalagemPlastica;
    caixa.peso_embalagem_externa = tara.peso_embalagem_externa;
    caixa.tara_embalagem = tara.tara_embalagem;
    caixa.peso_embalagem_agregado = tara.peso_embalagem_agregado;
    caixa.taraAgregada = tara.taraAgregada;
    caixa.p_pesoCarretilha = tara.p_pesoCarretilha;
    caixa.p_pesoGancheira = tara.p_pesoGancheira;
    // VerificarLimitesCaixa passes this value on to the limit check, so the tare must be worked
    // out before the limits are checked.
    caixa.p_tara = tara.p_tara;
}

// The first error stands: a box that already has one is not checked, and the piece balance is
// looked at just when pieces and weight raised none. Limits, tare and utilizaControlePC must come
// from a CarregarDadosProduto of the same box.
void TThreadLeitura::VerificarLimitesCaixa(TCaixa& caixa) {
    if (!caixa.vERRO.isEmpty()) return;

    const double pecas = rt::strToFloat(caixa.FPecas);
    TLimitesCaixa c;
    c.pecas = pecas;
    c.peca_minima = caixa.peca_minima;
    c.peca_maxima = caixa.peca_maxima;
    c.Peso_Gravar = caixa.Peso_Gravar;
    c.p_tara = caixa.p_tara;
    c.peso_minimo = caixa.peso_minimo;
    c.peso_maximo = caixa.peso_maximo;
    // The standard weight of a product whose details are open.
    if (Q_DetalhesProduto && Q_DetalhesProduto->active()) {
        db::Query& d = *Q_DetalhesProduto;
        c.permite_peso_padrao = numero(d, QStringLiteral("permite_peso_padrao"));
        c.tipo_peso_padrao = texto(d, QStringLiteral("tipo_peso_padrao"));
        c.peso_liquido = numero(d, QStringLiteral("peso_liquido"));
        c.variacao_peso_padrao_minimo = numero(d, QStringLiteral("variacao_peso_padrao_minimo"));
        c.variacao_peso_padrao_maximo = numero(d, QStringLiteral("variacao_peso_padrao_maximo"));
    }
    const TLimitesVerificados limites = VerificarLimites(c);
    // Written back even when the check ends in an error, as the standard weight rule may change
    // the weight to record. The standard weight fields below are touched just when that rule
    // applied.
    caixa.Peso_Gravar = limites.Peso_Gravar;
    if (limites.pesoPadrao) {
        caixa.vPesoPadraoReal = limites.vPesoPadraoReal;
        caixa.pesopadraoMinimo = limites.pesopadraoMinimo;
        caixa.pesopadraoMaximo = limites.pesopadraoMaximo;
    }
    if (!limites.erro.isEmpty()) caixa.vERRO = limites.erro;
    if (!caixa.vERRO.isEmpty()) return;

    const QString codigo = rt::trim(caixa.FCodigoProduto);
    // Needs the flag set by CarregarDadosProduto, and a reprint is left out of the balance check.
    if (!codigo.isEmpty() && caixa.utilizaControlePC && !reimprimindo) {
        db::Query& v = *Q_ValidarEtiqueta;
        v.close();
        v.paramByName(QStringLiteral("ID_ITEM_TABELA_PCP"))
            .setValue(db::ParamType::Float, db::fieldOrNull(Q_DetalhesProduto, QStringLiteral("id_item_tabela_pcp"),
                                                            db::MissingColumn::IsNull));
        v.paramByName(QStringLiteral("CODIGO_PRODUTO")).setAsString(codigo);
        v.open();
        // A missing balance counts as 0, so a box with pieces is then refused. With 10 pieces
        // remaining, a box of 10 passes and a box of 12 gets the error.
        const double restante = db::floatOrZero(&v, QStringLiteral("QUANTIDADE_PC_RESTANTE"));
        if (comparar(pecas, restante) > 0) caixa.vERRO = kErro0017;
    }
}

// Compares the item's target with what its recorded production entries add up to, and concludes
// the item when the target is reached. The box at hand counts only if its entry is already in the
// table, so the call belongs after the box is recorded.
void TThreadLeitura::VerificaQuantidadeProduzida(TCaixa& caixa) {
    const rt::Variant item =
        db::fieldOrNull(Q_DetalhesProduto, QStringLiteral("id_item_tabela_pcp"), db::MissingColumn::IsNull);
    // Items measured in 'U' are counted by entries, one for each row whatever its weight; other
    // units, or none, are summed by weight. Target and produced quantity are thus compared in the
    // item's own unit.
    const bool porUnidade =
        db::fieldOrNull(Q_DetalhesProduto, QStringLiteral("tipo_unidade_medida"), db::MissingColumn::IsNull)
            .toString() == QLatin1String("U");

    double quantidadeProduzir = 0, quantidadeProduzida = 0;
    {
        db::Query q(kDataBase);
        if (porUnidade)
            q.setSql(QStringLiteral(
                "select /*PRG# 4902*/ nvl(i.quantidade_produzir, 0) quantidade_produzir,\n"
                "       (select count(1) from kavro_pcp.lote_entrada l\n"
                "         where l.id_item_tabela_pcp = i.id_item_tabela_pcp and l.producao = 1) quantidade_produzida\n"
                "  from kavro_pcp.item_tabela_pcp i\n"
                "  join kavro_ven.produto p on p.sequencial_produto = i.sequencial_produto\n"
                " where i.id_item_tabela_pcp = :id_item_tabela_pcp\n"
                "   and p.codigo_produto = :codigo_produto"));
        else
            q.setSql(QStringLiteral(
                "select nvl(i.quantidade_produzir, 0) quantidade_produzir,\n"
                "       (select sum(l.peso) from kavro_pcp.lote_entrada l\n"
                "         where l.id_item_tabela_pcp = i.id_item_tabela_pcp and l.producao = 1) quantidade_produzida\n"
                "  from kavro_pcp.item_tabela_pcp i\n"
                "  join kavro_ven.produto p on p.sequencial_produto = i.sequencial_produto\n"
                " where i.id_item_tabela_pcp = :id_item_tabela_pcp\n"
                "   and p.codigo_produto = :codigo_produto"));
        q.paramByName(QStringLiteral("id_item_tabela_pcp")).setValue(db::ParamType::Float, item);
        q.paramByName(QStringLiteral("codigo_produto")).setAsString(caixa.FCodigoProduto);
        q.open();
        // The item and the box's product code must match the same row; otherwise nothing is
        // concluded.
        if (q.isEmpty()) return;
        quantidadeProduzir = numero(q, QStringLiteral("quantidade_produzir"));
        quantidadeProduzida = numero(q, QStringLiteral("quantidade_produzida"));
    }
    // With a target of 500, a produced quantity of 480 leaves the item open, while 500 or 510
    // concludes it.
    if (comparar(quantidadeProduzir, quantidadeProduzida) > 0) return;

    // Running this again on a concluded item writes the same situation, so repeated calls do no
    // harm. A null item id or product sequence matches no row and changes nothing.
    db::Query u(kDataBase);
    u.setSql(
        QStringLiteral("update /*PRG# 4902*/ kavro_pcp.item_tabela_pcp\n"
                       "   set situacao = 'C'\n"
                       " where id_item_tabela_pcp = :id_item_tabela_pcp\n"
                       "   and sequencial_produto = :sequencial_produto"));
    u.paramByName(QStringLiteral("id_item_tabela_pcp")).setValue(db::ParamType::Float, item);
    u.paramByName(QStringLiteral("sequencial_produto"))
        .setValue(db::ParamType::Float,
                  db::fieldOrNull(Q_DetalhesProduto, QStringLiteral("sequencial_produto"), db::MissingColumn::IsNull));
    u.execSQL();
}

}  // namespace kv
