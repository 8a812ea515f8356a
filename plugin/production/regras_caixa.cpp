// The box rules that need only the box's figures (see regras_caixa.h).
#include "production/regras_caixa.h"

#include "acquisition/codigos_erro.h"

#include <runtime/errors.h>
#include <runtime/numbers.h>
#include <runtime/text.h>

namespace kv {

namespace {

// A numeric field of the box reading, in the workstation's number format; false when it is no number.
bool numeroDaLeitura(const QString& texto, double& valor) {
    return rt::tryStrToFloat(texto, valor, rt::formatSettings());
}

// The reading of a box whose reader text has the wrong length.
const QString kLeituraZerada = QStringLiteral("00000000000000000000000000000g");

}  // namespace

// ---- the box reading ----------------------------------------------------------------------------

TCodigoProdutoLido CodigoProdutoDaLeitura(const QString& leitura) {
    TCodigoProdutoLido r;
    const QString codigo = rt::trim(rt::copy(leitura, 1, 9));
    double numeroCodigo = 0;
    if (!codigo.isEmpty() && !numeroDaLeitura(codigo, numeroCodigo)) {
        r.erro = TextoErro("ERROR_0001");
        return r;
    }
    r.numero = true;
    r.codigo = codigo.isEmpty() ? QString() : rt::floatToStr(numeroCodigo);
    if (r.codigo.isEmpty() || r.codigo == QLatin1String("0")) r.erro = TextoErro("ERROR_0001");
    return r;
}

TPreEtiquetaLida PreEtiquetaDaLeitura(const QString& leitura) {
    TPreEtiquetaLida r;
    r.numero = rt::copy(leitura, 10, 10);
    if (r.numero.isEmpty() || r.numero == QLatin1String("0000000000")) r.erro = TextoErro("ERROR_0001");
    return r;
}

TPesoLido PesoDaLeitura(const QString& leitura) {
    TPesoLido r;
    r.temperatura = rt::copy(leitura, 20, 1);
    r.tipoLinha = rt::copy(leitura, 21, 1);
    r.peso = rt::copy(leitura, 26, leitura.size());
    const int g = r.peso.indexOf(QLatin1Char('g'));
    if (g >= 0) r.peso.remove(g, 1);
    QString gramas = r.peso;
    const int nulo = gramas.indexOf(QChar(0));
    if (nulo >= 0) gramas.truncate(nulo);
    gramas = rt::trim(gramas);
    // No weight at all, or a weight that is no number, is a box without a weight reading.
    double numeroGramas = 0;
    if (!gramas.isEmpty() && !numeroDaLeitura(gramas, numeroGramas)) numeroGramas = 0;
    r.quilos = numeroGramas / 1000.0;
    if (r.quilos <= 0) r.erro = TextoErro("ERROR_0002");
    return r;
}

TPecasLidas PecasDaLeitura(const QString& leitura, bool modoPLC) {
    TPecasLidas r;
    r.pecas = rt::copy(leitura, 23, 2);
    double numeroPecas = 0;
    if ((modoPLC && (r.pecas.isEmpty() || r.pecas == QLatin1String("00"))) ||
        (!r.pecas.isEmpty() && !numeroDaLeitura(rt::trim(r.pecas), numeroPecas)))
        r.erro = TextoErro("ERROR_0010");
    return r;
}

// ---- the reader and the scale -------------------------------------------------------------------

TLeituraLeitor LeituraDoLeitor(const QString& texto) {
    TLeituraLeitor r;
    if (texto.isEmpty()) return r;
    if (texto.size() == 25) {
        r.leitura = texto;
    } else {
        r.leitura = kLeituraZerada;
        r.erro = TextoErro("ERROR_0019") + QStringLiteral(": ") + texto;
    }
    return r;
}

TPesoBalanca GramasDaBalanca(const QString& quilos) {
    TPesoBalanca r;
    double valor = 0;
    if (quilos.isEmpty() || !rt::tryStrToFloat(quilos, valor))
        r.erro = TextoErro("ERROR_0002");
    else
        r.gramas = rt::floatToStr(valor * 1000) + QStringLiteral("g");
    return r;
}

// ---- production day and item limits ------------------------------------------------------------

// A net weight that differs from a limit only by the binary noise of the tare subtraction is equal to it.
int comparar(double a, double b) {
    const double x = rt::roundTo(a, 6), y = rt::roundTo(b, 6);
    return x < y ? -1 : (x > y ? 1 : 0);
}

rt::DateTime dataBaseProducao(const QString& hora_inicio_dia, const QString& hora_transacao, rt::DateTime agora) {
    rt::DateTime dia = rt::dateOf(agora);
    if (!hora_inicio_dia.isEmpty() && hora_transacao < hora_inicio_dia) dia -= 1;
    return dia;
}

TLimitesPeso LimitesPesoItem(double peso_bruto, double limite_minimo_peso, double limite_maximo_peso) {
    TLimitesPeso r;
    r.peso_maximo = limite_maximo_peso > 0 ? limite_maximo_peso : 1.7 * peso_bruto;
    r.peso_minimo = limite_minimo_peso > 0 ? limite_minimo_peso : 0.7 * peso_bruto;
    return r;
}

// ---- tare ---------------------------------------------------------------------------------------

double PecasDaTara(const QString& FPecas, double p_qtd_pc) {
    const QString pecas = rt::trim(FPecas);
    if (!pecas.isEmpty() && pecas != QLatin1String("0")) return rt::strToFloat(pecas);
    return p_qtd_pc;
}

TTaraCaixa CalcularTaraCaixa(const TTaraEntrada& e) {
    TTaraCaixa r;
    r.vUtilizaEmbalagemPlastica = e.utiliza_embalagem_plastica;
    r.peso_embalagem_externa = e.peso_embalagem;
    r.tara_embalagem = e.tara_embalagem;

    // A plastic inner packaging is weighed with the box; only the outer box's difference to it is tare.
    double deducaoPlastica = 0;
    if (r.vUtilizaEmbalagemPlastica == 1) {
        r.peso_embalagem_agregado = e.peso_embalagem_plastica;
        r.taraAgregada = r.peso_embalagem_externa;
        deducaoPlastica = r.peso_embalagem_externa - r.peso_embalagem_agregado;
    }

    const double taraBase = e.tara_embalagem_prg > 0 ? e.tara_embalagem_prg : e.tara_total;
    r.p_tara = taraBase - deducaoPlastica;

    // Carcasses hang on a pulley, and some on a hanger as well: both are weighed with them.
    if (e.carcaca()) {
        r.p_pesoCarretilha = e.tara_carretilha_planta;
        if (e.tara_carretilha > 0) r.p_pesoCarretilha = e.tara_carretilha;
        if (e.utiliza_gancheira == 1) {
            r.p_pesoGancheira = e.tara_gancheira_planta;
            if (e.tara_gancheira > 0) r.p_pesoGancheira = e.tara_gancheira;
        }
    }
    r.p_tara = r.p_tara + r.p_pesoCarretilha + r.p_pesoGancheira;
    return r;
}

// ---- the box against its limits ------------------------------------------------------------------

TLimitesVerificados VerificarLimites(const TLimitesCaixa& c) {
    TLimitesVerificados r;
    r.Peso_Gravar = c.Peso_Gravar;
    if (comparar(c.pecas, c.peca_minima) < 0)
        r.erro = TextoErro("ERROR_0011");
    else if (comparar(c.pecas, c.peca_maxima) > 0)
        r.erro = TextoErro("ERROR_0012");
    if (!r.erro.isEmpty()) return r;

    r.Peso_Gravar = c.Peso_Gravar - c.p_tara;

    r.pesoPadrao = c.permite_peso_padrao == 1 && c.tipo_peso_padrao == QLatin1String("V");
    if (r.pesoPadrao) {
        r.vPesoPadraoReal = r.Peso_Gravar;
        r.pesopadraoMinimo = c.peso_liquido - c.variacao_peso_padrao_minimo;
        r.pesopadraoMaximo = c.peso_liquido + c.variacao_peso_padrao_maximo;
        if (comparar(r.Peso_Gravar, r.pesopadraoMinimo) >= 0 && comparar(r.Peso_Gravar, r.pesopadraoMaximo) <= 0)
            r.Peso_Gravar = c.peso_liquido;
        else
            r.erro = TextoErro("ERROR_0015");
    } else if (comparar(r.Peso_Gravar, c.peso_minimo) < 0) {
        r.erro = TextoErro("ERROR_0008");
    } else if (comparar(r.Peso_Gravar, c.peso_maximo) > 0) {
        r.erro = TextoErro("ERROR_0009");
    }
    return r;
}

// ---- separation lot ----------------------------------------------------------------------------

TLoteEscolhido EscolherLote(const TLoteAtual& l, const std::function<rt::DateTime()>& agora) {
    const double t = l.TOTAL_PESO_LIQUIDO + l.peso;
    bool parada;
    if (!l.DATA_CRIACAO)
        parada = true;  // no box yet: as if the last one were very old
    else
        parada = l.TEMPO_PARADA_LOTE && agora() - *l.DATA_CRIACAO > *l.TEMPO_PARADA_LOTE;

    TLoteEscolhido r;
    r.novoLote = (t > l.PESO_LIMITE_LOTE && l.QTD_AMOSTRAS == l.TOTAL_AMOSTRAS) || parada;
    // Closed as soon as one more average box would not fit; it still takes boxes until its samples are in.
    r.situacao = t + l.MEDIA_PESO_LIQUIDO > l.PESO_LIMITE_LOTE ? QStringLiteral("F") : QStringLiteral("A");
    return r;
}

TAmostraEscolhida EscolherAmostra(const TAmostraLote& a) {
    TAmostraEscolhida r;
    if (a.UTILIZA_COLETA_LOTE != 1) return r;
    const double P = a.PESO_PRODUZIDO, L = a.PESO_LIMITE_LOTE, m = a.MEDIA_PESO_LIQUIDO;
    if (a.COLETA_PRIMEIRA_CAIXA_LOTE == 1 && a.sequenciaEtiqueta == 1) {
        r.amostra = true;
    } else if (a.COLETA_ULTIMA_CAIXA_LOTE == 1 && (P + m == L || P + m >= a.QUANTIDADE_PRODUZIR)) {
        r.amostra = true;
    } else if (a.COLETA_ALEATORIA_CAIXA_LOTE != 1) {
        r.erro = TextoErro("ERROR_0018");
    } else {
        const double n = a.COLETA_PRIMEIRA_CAIXA_LOTE + a.COLETA_ULTIMA_CAIXA_LOTE + a.QTDE_CAIXA_COLETA_LOTE - 1;
        if (n == 0)
            throw rt::Error(QStringLiteral(
                "Coleta aleatória de amostras sem quantidade de caixas: não é possível dividir o peso do lote "
                "de separação. Revise a coleta de amostras do destino de abate."));
        const qint64 produzido = rt::roundHalfEven(P);
        qint64 passo = rt::roundHalfEven(L / n);
        const double k = a.amostrasAutomaticas - a.COLETA_PRIMEIRA_CAIXA_LOTE + 1;
        if (k > 1) passo = qint64(k) * passo;
        r.amostra = produzido >= passo;
    }
    if (r.amostra) r.erro = TextoErro("ERROR_0020");
    return r;
}

bool UltimaEtiquetaLote(double QTD_AMOSTRAS, double TOTAL_AMOSTRAS, double PESO_PRODUZIDO, double MEDIA_PESO_LIQUIDO,
                        double QUANTIDADE_PRODUZIR) {
    return QTD_AMOSTRAS == TOTAL_AMOSTRAS || PESO_PRODUZIDO + MEDIA_PESO_LIQUIDO >= QUANTIDADE_PRODUZIR;
}

}  // namespace kv
