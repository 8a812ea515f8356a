// Separation lots and sample boxes. When the destination of the box's order groups boxes into lots of
// limited weight, the box continues the product's current lot of the production day or opens a new one,
// is booked on it, its pre-label is stamped with the lot, its place in it and its sample state, and a few
// boxes of each lot are refused as samples so that they leave the line.
#include "acquisition/codigos_erro.h"
#include "acquisition/thread_leitura.h"
#include "devices/Rotinas.h"
#include "module/database_utilities.h"
#include "production/regras_caixa.h"

#include <runtime/numbers.h>

namespace kv {

namespace {

const char* const kSqlFechaLote =
    " UPDATE KAVRO_PCP.LOTE_SEPARACAO SET SITUACAO = 'F'\n  WHERE ID_LOTE_SEPARACAO = :ID_LOTE_SEPARACAO ";

const char* const kSqlMaiorSequencia =
    " select max(l.sequencia_lote) sequencia_lote from kavro_pcp.lote_separacao l where l.data_lote = :data_lote";

const char* const kSqlAtualizaLote =
    " UPDATE KAVRO_PCP.LOTE_SEPARACAO \n"
    "    SET PESO_PRODUZIDO = :PESO_PRODUZIDO\n"
    "      , SITUACAO       = :SITUACAO\n"
    "  WHERE ID_LOTE_SEPARACAO = :ID_LOTE_SEPARACAO ";

void abrirLote(db::Query* q, double produto, double idLote, rt::DateTime data) {
    q->close();
    q->paramByName(QStringLiteral("SEQUENCIAL_PRODUTO")).setAsFloat(produto);
    q->paramByName(QStringLiteral("ID_LOTE_SEPARACAO")).setAsFloat(idLote);
    q->paramByName(QStringLiteral("DATA_PRODUCAO")).setAsDate(data);
    q->open();
}

void abrirPreEtiquetas(db::Query* q, double produto, double preEtiqueta, double ordem, rt::DateTime data) {
    q->close();
    q->paramByName(QStringLiteral("SEQUENCIAL_PRODUTO")).setAsFloat(produto);
    q->paramByName(QStringLiteral("ID_PRE_ETIQUETA")).setAsFloat(preEtiqueta);
    q->paramByName(QStringLiteral("ID_TABELA_PCP")).setAsFloat(ordem);
    q->paramByName(QStringLiteral("DATA_PRODUCAO")).setAsDate(data);
    q->open();
}

}  // namespace

void TThreadLeitura::DefinirLoteSeparacao(TCaixa& caixa) {
    const double produto = TextoParaNumero(caixa.FSequencialProduto, 0);
    db::Param* pOrdem = Q_DetalhesProduto->findParam(QStringLiteral("ORDEM_PRODUCAO"));
    const double ordem = pOrdem && !pOrdem->isNull() ? pOrdem->value().toFloat() : 0;
    const rt::DateTime data = caixa.data_producao.isNull() ? 0 : rt::dateOf(caixa.data_producao.toDateTime());
    const double peso = caixa.Peso_Gravar;

    // 1. Does the destination of the box's order group its boxes into separation lots?
    Q_DestinoOP->close();
    Q_DestinoOP->paramByName(QStringLiteral("id_tabela_pcp")).setAsFloat(ordem);
    Q_DestinoOP->paramByName(QStringLiteral("sequencial_produto")).setAsFloat(produto);
    Q_DestinoOP->open();
    if (Q_DestinoOP->isEmpty() || Q_DestinoOP->fieldByName(QStringLiteral("UTILIZA_SEPARACAO_LOTE")).asInteger() != 1)
        return;
    const bool lotePorOP = db::floatOrZero(Q_DestinoOP, "CONTROLE_LOTE_POR_OP") == 1;
    const double quantidadeProduzir = db::floatOrZero(Q_DestinoOP, "QUANTIDADE_PRODUZIR");
    const double coletaPrimeira = db::floatOrZero(Q_DestinoOP, "COLETA_PRIMEIRA_CAIXA_LOTE");
    const double coletaUltima = db::floatOrZero(Q_DestinoOP, "COLETA_ULTIMA_CAIXA_LOTE");
    const double qtdeColeta = db::floatOrZero(Q_DestinoOP, "QTDE_CAIXA_COLETA_LOTE");

    // 2. The product's latest lot of the day (none at the day's first box).
    abrirLote(Q_LoteSeparacao, produto, 0, data);

    // 3. Samples already taken from that lot.
    Q_PreEtiquetaQtdAmostra->close();
    Q_PreEtiquetaQtdAmostra->paramByName(QStringLiteral("id_lote_separacao"))
        .setAsFloat(db::floatOrZero(Q_LoteSeparacao, "ID_LOTE_SEPARACAO"));
    Q_PreEtiquetaQtdAmostra->open();
    const double q = db::floatOrZero(Q_PreEtiquetaQtdAmostra, "QTD_AMOSTRAS");

    // 4. The latest box of the order on the product's lots of the day, with its lot's figures.
    abrirPreEtiquetas(Q_PreEtiqueta, produto, 0, ordem, data);
    const double m = db::floatOrZero(Q_PreEtiqueta, "MEDIA_PESO_LIQUIDO");
    const double totalPeso = db::floatOrZero(Q_PreEtiqueta, "TOTAL_PESO_LIQUIDO");

    // 5. Lots counted per production order: the order must not be overfilled, and another order of the
    // product for the same destination has to be finished first.
    if (lotePorOP) {
        const QString erro0021 = TextoErro("ERROR_0021");
        if (db::floatOrZero(Q_LoteSeparacao, "ID_LOTE_SEPARACAO") != 0 && totalPeso + peso > quantidadeProduzir)
            caixa.vERRO = erro0021;
        if (caixa.vERRO.isEmpty()) {
            Q_BuscaOPAtiva->close();
            Q_BuscaOPAtiva->paramByName(QStringLiteral("ID_DESTINO_ABATE"))
                .setAsFloat(db::floatOrZero(Q_DestinoOP, "ID_DESTINO_ABATE"));
            Q_BuscaOPAtiva->paramByName(QStringLiteral("ID_LINHA_PRODUCAO")).setAsFloat(vLinhaProducao);
            Q_BuscaOPAtiva->paramByName(QStringLiteral("SEQUENCIAL_PRODUTO")).setAsFloat(produto);
            Q_BuscaOPAtiva->paramByName(QStringLiteral("DATA_PRODUCAO")).setAsDate(data);
            Q_BuscaOPAtiva->open();
            for (Q_BuscaOPAtiva->first(); !Q_BuscaOPAtiva->eof(); Q_BuscaOPAtiva->next()) {
                if (db::floatOrZero(Q_BuscaOPAtiva, "ID_TABELA_PCP") == ordem &&
                    db::floatOrZero(Q_BuscaOPAtiva, "RESTANTE") - peso < 0) {
                    caixa.vERRO = erro0021;
                    break;
                }
            }
        }
        if (caixa.vERRO.isEmpty()) {
            for (Q_BuscaOPAtiva->first(); !Q_BuscaOPAtiva->eof(); Q_BuscaOPAtiva->next()) {
                const double restante = db::floatOrZero(Q_BuscaOPAtiva, "RESTANTE");
                const double outra = db::floatOrZero(Q_BuscaOPAtiva, "ID_TABELA_PCP");
                if (restante - m > 0 && db::floatOrZero(Q_BuscaOPAtiva, "PESO_LIQUIDO") > 0 && outra != ordem)
                    caixa.vERRO = QStringLiteral("ERROR_0022: Operação não permitida! A O.P ( ") +
                                  rt::floatToStr(outra) + QStringLiteral(" ), falta pesar ") +
                                  rt::formatFloat(QStringLiteral("#,##0.00"), restante) +
                                  QStringLiteral(" Kg, é necessário concluir a mesma!");
            }
        }
        if (!caixa.vERRO.isEmpty()) return;
    }

    // 6. Lot choice: a new lot when the current one is full and has all its samples, or when the line
    // stood still longer than the destination allows.
    TLoteAtual atual;
    atual.TOTAL_PESO_LIQUIDO = totalPeso;
    atual.peso = peso;
    atual.MEDIA_PESO_LIQUIDO = m;
    atual.PESO_LIMITE_LOTE = db::floatOrZero(Q_LoteSeparacao, "PESO_LIMITE_LOTE");
    atual.QTD_AMOSTRAS = q;
    atual.TOTAL_AMOSTRAS = db::floatOrZero(Q_LoteSeparacao, "TOTAL_AMOSTRAS");
    if (!Q_PreEtiqueta->isEmpty()) {
        atual.DATA_CRIACAO = Q_PreEtiqueta->fieldByName(QStringLiteral("DATA_CRIACAO")).asDateTime();
        db::Field& tempo = Q_DestinoOP->fieldByName(QStringLiteral("TEMPO_PARADA_LOTE"));
        if (!tempo.isNull()) atual.TEMPO_PARADA_LOTE = tempo.asFloat();
    }
    const TLoteEscolhido lote = EscolherLote(atual, DataServidor);
    const bool novoLote = lote.novoLote;

    double idLote = 0;
    double sequenciaEtiqueta = 0;
    double amostrasAutomaticas = 0;
    if (novoLote) {
        Q_Aux->close();
        Q_Aux->setSql(QString::fromUtf8(kSqlFechaLote));
        Q_Aux->paramByName(QStringLiteral("ID_LOTE_SEPARACAO"))
            .setAsFloat(db::floatOrZero(Q_LoteSeparacao, "ID_LOTE_SEPARACAO"));
        Q_Aux->execSQL();
        Q_Aux->setSql(QString::fromUtf8(kSqlMaiorSequencia));
        Q_Aux->paramByName(QStringLiteral("data_lote")).setAsDate(data);
        Q_Aux->open();
        const double s = db::floatOrZero(Q_Aux, "sequencia_lote");
        Q_Aux->close();

        idLote = ProximoSequencial(QStringLiteral("KAVRO_PCP.SQ_LOTE_SEPARACAO"));
        Q_InsereLoteSeparacao->close();
        Q_InsereLoteSeparacao->paramByName(QStringLiteral("id_lote_separacao")).setAsFloat(idLote);
        Q_InsereLoteSeparacao->paramByName(QStringLiteral("codigo_empresa")).setAsFloat(caixa.vEmpresaCaixa);
        Q_InsereLoteSeparacao->paramByName(QStringLiteral("data_lote")).setAsDate(data);
        Q_InsereLoteSeparacao->paramByName(QStringLiteral("sequencial_produto")).setAsFloat(produto);
        Q_InsereLoteSeparacao->paramByName(QStringLiteral("sequencia_lote")).setAsFloat(s + 1);
        Q_InsereLoteSeparacao->paramByName(QStringLiteral("peso_limite_lote"))
            .setAsFloat(lotePorOP ? quantidadeProduzir : db::floatOrZero(Q_DestinoOP, "QTDE_MAXIMA_KG_LOTE"));
        Q_InsereLoteSeparacao->paramByName(QStringLiteral("peso_produzido")).setAsFloat(peso);
        Q_InsereLoteSeparacao->paramByName(QStringLiteral("total_amostras"))
            .setAsFloat(coletaPrimeira + coletaUltima + qtdeColeta);
        Q_InsereLoteSeparacao->paramByName(QStringLiteral("situacao")).setAsString(QStringLiteral("A"));
        Q_InsereLoteSeparacao->execSQL();
        sequenciaEtiqueta = 1;
        amostrasAutomaticas = 0;
        abrirLote(Q_LoteSeparacao, produto, idLote, data);
    } else {
        idLote = db::floatOrZero(Q_LoteSeparacao, "ID_LOTE_SEPARACAO");
        sequenciaEtiqueta = db::floatOrZero(Q_PreEtiqueta, "ULTIMA_SEQUENCIA") + 1;
        amostrasAutomaticas = db::floatOrZero(Q_PreEtiqueta, "TOTAL_AMOSTRA_AUTOMATICA");
        Q_Aux->close();
        Q_Aux->setSql(QString::fromUtf8(kSqlAtualizaLote));
        Q_Aux->paramByName(QStringLiteral("PESO_PRODUZIDO"))
            .setAsFloat(db::floatOrZero(Q_LoteSeparacao, "PESO_PRODUZIDO") + peso);
        // Closed as soon as one more average box would not fit; it still takes boxes until its samples are in.
        Q_Aux->paramByName(QStringLiteral("SITUACAO")).setAsString(lote.situacao);
        Q_Aux->paramByName(QStringLiteral("ID_LOTE_SEPARACAO")).setAsFloat(idLote);
        Q_Aux->execSQL();
    }

    // 7. The pre-label's stamp; its sample columns keep what an earlier pass of the same box left.
    db::Query* altera = Q_AlteraPreEtiqueta;
    altera->close();
    altera->paramByName(QStringLiteral("peso_liquido")).setAsFloat(peso);
    altera->paramByName(QStringLiteral("tara")).setAsFloat(caixa.p_tara);
    altera->paramByName(QStringLiteral("pecas")).setAsFloat(rt::numberOrZero(caixa.FPecas));
    altera->paramByName(QStringLiteral("id_lote_separacao")).setAsFloat(idLote);
    altera->paramByName(QStringLiteral("data_criacao")).setAsDateTime(DataServidor());
    altera->paramByName(QStringLiteral("sequencia_etiqueta")).setAsFloat(sequenciaEtiqueta);
    altera->paramByName(QStringLiteral("id_tabela_pcp")).setAsFloat(ordem);
    const double preEtiqueta = TextoParaNumero(caixa.FNumeroCaixa, 0);
    abrirPreEtiquetas(Q_PreEtiqueta, produto, preEtiqueta, 0, data);
    altera->paramByName(QStringLiteral("amostra")).setAsString(QStringLiteral("N"));
    altera->paramByName(QStringLiteral("amostra_automatica"))
        .setValue(db::ParamType::Float, db::fieldOrNull(Q_PreEtiqueta, "AMOSTRA_AUTOMATICA"));
    altera->paramByName(QStringLiteral("data_separacao_amostra"))
        .setValue(db::ParamType::DateTime, db::fieldOrNull(Q_PreEtiqueta, "DATA_SEPARACAO_AMOSTRA"));
    altera->paramByName(QStringLiteral("user_separacao_amostra"))
        .setValue(db::ParamType::String, db::fieldOrNull(Q_PreEtiqueta, "USER_SEPARACAO_AMOSTRA"));

    // 8. Sample choice: the lot's first box, its last box, or boxes spread over the lot's weight.
    const double P = db::floatOrZero(Q_LoteSeparacao, "PESO_PRODUZIDO");
    const double L = db::floatOrZero(Q_LoteSeparacao, "PESO_LIMITE_LOTE");
    TAmostraLote coleta;
    coleta.UTILIZA_COLETA_LOTE = db::floatOrZero(Q_DestinoOP, "UTILIZA_COLETA_LOTE");
    coleta.COLETA_PRIMEIRA_CAIXA_LOTE = coletaPrimeira;
    coleta.COLETA_ULTIMA_CAIXA_LOTE = coletaUltima;
    coleta.COLETA_ALEATORIA_CAIXA_LOTE = db::floatOrZero(Q_DestinoOP, "COLETA_ALEATORIA_CAIXA_LOTE");
    coleta.QTDE_CAIXA_COLETA_LOTE = qtdeColeta;
    coleta.sequenciaEtiqueta = sequenciaEtiqueta;
    coleta.amostrasAutomaticas = amostrasAutomaticas;
    coleta.PESO_PRODUZIDO = P;
    coleta.PESO_LIMITE_LOTE = L;
    coleta.MEDIA_PESO_LIQUIDO = m;
    coleta.QUANTIDADE_PRODUZIR = quantidadeProduzir;
    const TAmostraEscolhida amostra = EscolherAmostra(coleta);
    if (amostra.amostra) {
        altera->paramByName(QStringLiteral("amostra")).setAsString(QStringLiteral("S"));
        altera->paramByName(QStringLiteral("amostra_automatica")).setAsFloat(1);
        altera->paramByName(QStringLiteral("data_separacao_amostra")).setAsDateTime(DataServidor());
        altera->paramByName(QStringLiteral("user_separacao_amostra")).setAsString(UsuarioBanco());
    }
    if (!amostra.erro.isEmpty()) caixa.vERRO = amostra.erro;

    // 9. The lot's last box, then the stamp itself, whatever the sample choice decided.
    const bool ultima =
        UltimaEtiquetaLote(q, db::floatOrZero(Q_LoteSeparacao, "TOTAL_AMOSTRAS"), P, m, quantidadeProduzir);
    altera->paramByName(QStringLiteral("ultima_etiqueta_lote")).setAsFloat(ultima ? 1 : 0);
    altera->paramByName(QStringLiteral("id_pre_etiqueta")).setAsFloat(preEtiqueta);
    altera->execSQL();
}

}  // namespace kv
