#pragma once
// One box on its way through the loop: its reading, the fields taken from it, its error, and what the
// checks, the production rules, the separation lot and the registration find and compute for it. The
// loop makes a fresh record for each box and hands it to every routine of the box, so that nothing of
// one box can leak into the next, and following a box means following this record. What a run keeps
// from box to box (the line of the last pre-label, the piece count of the last box that had one, the
// statements) belongs to the thread, not here.
#include <runtime/datetime.h>
#include <runtime/variant.h>
#include <QString>

namespace kv {

struct TCaixa {
    // ---- reading and its fields ------------------------------------------------------------------
    QString FRetorno;  // raw box reading
    QString FCodigoProduto, FNumeroCaixa, FTemperatura, FTipoLinha, FPecas, FPeso, FPesoUN, FSequencialProduto;

    // ---- error (empty: valid so far); every step after the reading runs only while it is empty ----
    QString vERRO;
    // Refused after some of its writes: none of them may stay, only its error row.
    bool vDesfazerCaixa = false;

    // ---- line and order ---------------------------------------------------------------------------
    double vEmpresaCaixa = 0;  // company of the box's pre-label line (its separation lot's company)
    QString Operacao, v_origem, Origem;
    double codigo_almoxarifado = 0;
    bool producao = false, reprocessa = false, reimpressao = false;
    bool reclassifica = false;    // no rule of this line sets it: a box is never a reclassification here
    double id_lote_anterior = 0;  // the lot a reprocessed box replaces (none on this line)
    QString numero_op;
    bool layout_padrao = true;  // look the label layout up (else layout_impressao)
    double layout_impressao = 0;
    double generica = 0;        // 1: the first candidate order has no programming date
    double parametro_lote = 0;  // the item's lot parameter, with its operation and lot number
    QString operacao_lote, numero_lote;
    // Product code that found the box's orders: the code as read, or trimmed when only the trimmed code
    // found them (BuscarPrioridadeOrdemProducao).
    QString codigoProdutoBusca;
    bool v_imprime_data_abate_reprocesso = false;
    double vIdProcesso = 0;

    // ---- dates ------------------------------------------------------------------------------------
    rt::Variant data_producao, data_Validade, data_abate;
    double tipo_movimento = 0;  // movement type of production (company parameters)
    rt::Variant data_impressa;  // date printed on the label
    rt::DateTime p_data = 0;    // data_producao as a plain date, for shelf-life arithmetic

    // ---- limits of the item -----------------------------------------------------------------------
    double peso_minimo = 0, peso_maximo = 0;  // net weight limits of a box, kg
    double peca_minima = 0, peca_maxima = 0;  // piece-count limits of a box
    double p_quantidade = 0;                  // piece quantity of the label (no rule of this line sets it)
    QString sexo;                             // sex of the animals of the item
    bool utilizaControlePC = false;           // the item's piece balance against the raw material is enforced

    // ---- weights, kg ------------------------------------------------------------------------------
    double Peso_Gravar = 0;  // the box's weight: gross as read, net once the tare is taken off
    double vPesoPadraoReal = 0;
    double p_tara = 0;
    double vUtilizaEmbalagemPlastica = 0, peso_embalagem_externa = 0, tara_embalagem = 0, peso_embalagem_agregado = 0,
           taraAgregada = 0, p_pesoCarretilha = 0, p_pesoGancheira = 0;
    // Accepted band around the standard net weight (VerificarLimitesCaixa).
    double pesopadraoMinimo = 0, pesopadraoMaximo = 0;

    // ---- registration -----------------------------------------------------------------------------
    double vIdLoteEntrada = 0;
    QString v_especieMovimento;  // movement species of production (CODIGO_ESPECIE of its movement type)
    QString vNumeroCaixaLote;    // box number of the lot registered for this box (for its label)
};

}  // namespace kv
