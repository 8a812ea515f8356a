#pragma once
// The rules of a box that need nothing but the box's own figures: the fields of the 25-character reading
// and the weight behind it, the reader's text, the production day, the item's weight limits, the tare,
// the checks against the limits, and the separation lot's lot and sample choice. No database, no window
// and no thread: the routines of the box loop read the rows and call these at the points where the rule
// applies, so the order of the checks is theirs. Every error text is the one of the error table.
//
// The reading (positions from 1): 1-9 product code, 10-19 pre-label, 20 temperature, 21 line type,
// 23-24 pieces, from 26 the weight in grams followed by "g" (the PLC's text may go on after a character
// of code 0).
#include <runtime/datetime.h>
#include <QString>
#include <functional>
#include <optional>

namespace kv {

// ---- the box reading ----------------------------------------------------------------------------

// Product code, characters 1 to 9: blanks trimmed, leading zeros dropped (the number written again in the
// workstation's format). No code, a code that is no number or a code of 0 is an unread pre-label.
struct TCodigoProdutoLido {
    bool numero = false;  // the field is empty or a number: `codigo` is the box's product code
    QString codigo;       // "" for an empty field
    QString erro;         // ERROR_0001, or empty
};
TCodigoProdutoLido CodigoProdutoDaLeitura(const QString& leitura);

// Pre-label number, characters 10 to 19 as read (its zeros kept); missing or all zeros is ERROR_0001.
// The same rule for the PLC's reading and for the reader's text.
struct TPreEtiquetaLida {
    QString numero;
    QString erro;
};
TPreEtiquetaLida PreEtiquetaDaLeitura(const QString& leitura);

// Temperature, line type and weight. The weight field loses its first "g" and ends at a character of code
// 0; grams that are missing, no number or not above 0 are a box without a weight reading (ERROR_0002).
struct TPesoLido {
    QString temperatura;  // character 20
    QString tipoLinha;    // character 21
    QString peso;         // from character 26, its first "g" removed (what the box keeps as its weight text)
    double quilos = 0;    // the grams / 1000; 0 when there is no weight
    QString erro;         // ERROR_0002, or empty
};
TPesoLido PesoDaLeitura(const QString& leitura);

// Pieces, characters 23 and 24 as read. The PLC always sends them: no count or "00" is ERROR_0010 on a PLC
// line; a reader's pre-label may leave them at zero. A field that is no number is ERROR_0010 on both.
struct TPecasLidas {
    QString pecas;
    QString erro;
};
TPecasLidas PecasDaLeitura(const QString& leitura, bool modoPLC);

// ---- the reader and the scale -------------------------------------------------------------------

// The reader's text (already trimmed) as the box reading: a text of exactly 25 characters is the reading;
// any other length gives the zero reading "00000000000000000000000000000g" and ERROR_0019 followed by
// ": " and the text as read. No text, no reading and no error.
struct TLeituraLeitor {
    QString leitura;
    QString erro;
};
TLeituraLeitor LeituraDoLeitor(const QString& texto);

// The scale's weight in kg as the reading's weight field: the grams followed by "g"; no weight, or a text
// that is no number, is ERROR_0002.
struct TPesoBalanca {
    QString gramas;  // "12500g"; empty with the error
    QString erro;
};
TPesoBalanca GramasDaBalanca(const QString& quilos);

// ---- production day and item limits ------------------------------------------------------------

// Weights and counts are compared as the operator reads them, to the sixth decimal: -1, 0 or 1.
int comparar(double a, double b);

// The day a box belongs to: the server's day, or the day before while the plant's production day has
// not started yet. The hours are "HH24:MI" texts compared as texts; no start hour = the calendar day.
rt::DateTime dataBaseProducao(const QString& hora_inicio_dia, const QString& hora_transacao, rt::DateTime agora);

// Net weight limits of a box: the item's own, else 1.7 and 0.7 times the product's gross weight (each
// limit on its own; a limit of 0 or less is no limit).
struct TLimitesPeso {
    double peso_minimo = 0;
    double peso_maximo = 0;
};
TLimitesPeso LimitesPesoItem(double peso_bruto, double limite_minimo_peso, double limite_maximo_peso);

// ---- tare ---------------------------------------------------------------------------------------

// The piece count the tare statement is asked with: the box's pieces, or the count kept from the last box
// that had one when the box has none ("" or "0"). A count that is no number raises.
double PecasDaTara(const QString& FPecas, double p_qtd_pc);

// What the tare is made of: the tare statement's row, the product and the plant's pulley and hanger.
struct TTaraEntrada {
    double utiliza_embalagem_plastica = 0, peso_embalagem = 0, tara_embalagem = 0, peso_embalagem_plastica = 0,
           tara_embalagem_prg = 0, tara_total = 0;
    QString tipo_classificacao;  // "CCO": a carcass, weighed on its pulley (and its hanger when it uses one)
    double tara_carretilha = 0, utiliza_gancheira = 0, tara_gancheira = 0;  // the product's
    double tara_carretilha_planta = 0, tara_gancheira_planta = 0;           // the plant's, for a carcass only
    bool carcaca() const { return tipo_classificacao == QLatin1String("CCO"); }
};
// The box's tare and its parts, named as the box keeps them.
struct TTaraCaixa {
    double vUtilizaEmbalagemPlastica = 0, peso_embalagem_externa = 0, tara_embalagem = 0, peso_embalagem_agregado = 0,
           taraAgregada = 0, p_pesoCarretilha = 0, p_pesoGancheira = 0, p_tara = 0;
};
TTaraCaixa CalcularTaraCaixa(const TTaraEntrada& e);

// ---- the box against its limits ------------------------------------------------------------------

struct TLimitesCaixa {
    double pecas = 0, peca_minima = 0, peca_maxima = 0;
    double Peso_Gravar = 0;  // the weight read (kg)
    double p_tara = 0;
    double peso_minimo = 0, peso_maximo = 0;
    // The product sells by standard weight when permite_peso_padrao is 1 and tipo_peso_padrao is "V".
    double permite_peso_padrao = 0;
    QString tipo_peso_padrao;
    double peso_liquido = 0, variacao_peso_padrao_minimo = 0, variacao_peso_padrao_maximo = 0;
};
struct TLimitesVerificados {
    QString erro;             // ERROR_0011/0012 (pieces), 0015 (standard weight band), 0008/0009, or empty
    double Peso_Gravar = 0;   // the net weight; the weight read, untouched, when the pieces are refused
    bool pesoPadrao = false;  // the standard weight was checked: the three values below are the box's
    double vPesoPadraoReal = 0, pesopadraoMinimo = 0, pesopadraoMaximo = 0;
};
// Pieces against the item's minimum and maximum, then the net weight (weight - tare) against the standard
// weight band (inside it the box weighs the standard weight) or against the weight limits. All compared
// to the sixth decimal.
TLimitesVerificados VerificarLimites(const TLimitesCaixa& c);

// ---- separation lot ----------------------------------------------------------------------------

// The lot a box goes to: a new lot when the current one has passed its limit with this box and has all
// its samples, or when the line stood still longer than the destination allows (no box yet counts as a
// very old box; a destination without an idle time never opens a lot for idleness).
struct TLoteAtual {
    double TOTAL_PESO_LIQUIDO = 0;             // booked on the lot of the order's latest box
    double peso = 0;                           // the box's net weight
    double MEDIA_PESO_LIQUIDO = 0;             // average box of that lot
    double PESO_LIMITE_LOTE = 0;               // of the product's current lot
    double QTD_AMOSTRAS = 0;                   // samples already taken from it
    double TOTAL_AMOSTRAS = 0;                 // samples it needs
    std::optional<rt::DateTime> DATA_CRIACAO;  // of the latest box; none when there is no box yet
    std::optional<double> TEMPO_PARADA_LOTE;   // days; none when the destination has none
};
struct TLoteEscolhido {
    bool novoLote = false;
    QString situacao;  // the continued lot: "F" when one more average box would not fit, else "A"
};
// `agora` is the server's clock; it is asked only when the idle time decides.
TLoteEscolhido EscolherLote(const TLoteAtual& l, const std::function<rt::DateTime()>& agora);

// Sample choice of a box on its lot: the lot's first box, its last box, or boxes spread over the lot's
// limit. With sampling on and spread sampling off, a box that is neither first nor last is ERROR_0018; a
// sample is ERROR_0020. Spread sampling with no box to spread over raises.
struct TAmostraLote {
    double UTILIZA_COLETA_LOTE = 0, COLETA_PRIMEIRA_CAIXA_LOTE = 0, COLETA_ULTIMA_CAIXA_LOTE = 0,
           COLETA_ALEATORIA_CAIXA_LOTE = 0, QTDE_CAIXA_COLETA_LOTE = 0;
    double sequenciaEtiqueta = 0;    // the box's place in its lot, from 1
    double amostrasAutomaticas = 0;  // automatic samples of the lot before this box
    double PESO_PRODUZIDO = 0;       // booked on the lot (a new lot: this box; a continued one: before it)
    double PESO_LIMITE_LOTE = 0;
    double MEDIA_PESO_LIQUIDO = 0;
    double QUANTIDADE_PRODUZIR = 0;
};
struct TAmostraEscolhida {
    bool amostra = false;
    QString erro;
};
TAmostraEscolhida EscolherAmostra(const TAmostraLote& a);

// The lot's last box: the lot's samples are complete (the count taken before this box against what the
// lot row now needs), or one more average box reaches the order's quantity.
bool UltimaEtiquetaLote(double QTD_AMOSTRAS, double TOTAL_AMOSTRAS, double PESO_PRODUZIDO, double MEDIA_PESO_LIQUIDO,
                        double QUANTIDADE_PRODUZIR);

}  // namespace kv
