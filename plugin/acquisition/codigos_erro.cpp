/*
 * Holds the error texts as constant data and builds messages from them. Callers pass a code and
 * get the whole text back, which the event log writer both stores and compares for equality. The
 * label failure message goes through the same lookup, so its wording follows the table. Nothing
 * here changes after start-up, so no call order is needed.
 */
#include "acquisition/codigos_erro.h"

#include <cstring>

namespace kv {

// The fixed size makes an extra row fail to compile, but a missing one would leave null pointers
// that the lookup's strcmp would read. Change QuantidadeCodigosErro together with the rows.
const TCodigoErro TabelaErros[QuantidadeCodigosErro] = {
    {"ERROR_0001", "ERROR_0001: Não leitura de pré-etiqueta na balança"},
    {"ERROR_0002", "ERROR_0002: Não leitura de peso na balança"},
    {"ERROR_0003", "ERROR_0003: Peso fora do range ou diferente com o primário"},
    {"ERROR_0004", "ERROR_0004: Código não gerado no encaixotamento (Caixa não existe)"},
    {"ERROR_0005", "ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)"},
    {"ERROR_0006", "ERROR_0006: Código sem ordem de produção"},
    {"ERROR_0007", "ERROR_0007: Peso médio não coincide com pesagem"},
    {"ERROR_0008", "ERROR_0008: Peso abaixo do permitido"},
    {"ERROR_0009", "ERROR_0009: Peso acima do permitido"},
    {"ERROR_0010", "ERROR_0010: Não leitura de quantidade de peças"},
    {"ERROR_0011", "ERROR_0011: Quantidade de peças abaixo do permitido"},
    {"ERROR_0012", "ERROR_0012: Quantidade de peças acima do permitido"},
    {"ERROR_0013", "ERROR_0013: Quantidade de OP acima do permitido"},
    {"ERROR_0014", "ERROR_0014: Linha de produção não está ativa ou não pertence a linha automática"},
    {"ERROR_0015", "ERROR_0015: Utilização de peso padrão fora do limite mínimo e máximo permitidos"},
    {"ERROR_0016", "ERROR_0016: Item já concluído!"},
    {"ERROR_0017",
     "ERROR_0017: Quantidade de peça informada ultrapassou a quantidade restante possível em relação a "
     "matéria prima que entrou na produção!"},
    {"ERROR_0018", "ERROR_0018: Coleta de amostra não realizada!"},
    {"ERROR_0019", "ERROR_0019: Layout de etiqueta com diferença no tamanho de caracteres permitidos."},
    {"ERROR_0020", "ERROR_0020: Caixa selecionada para amostra."},
    {"ERROR_0021", "ERROR_0021: Esta O.P já atingiu a quantidade de peso programada para este produto!"},
    {"ERROR_0022", "ERROR_0022: Falta pesar o restante da O.P"},
    {"ERROR_9992", "ERROR_9992: Erro na impressão da etiqueta testeira"},
    {"ERROR_9993", "ERROR_9993: Erro ao montar estrutura de leitura: Quantidade de tag's divergente"},
    {"ERROR_9994", "ERROR_9994: Erro ao buscar nomes da tag's na tabela de parâmetros"},
    {"ERROR_9995", "ERROR_9995: Tag referente ao servidor divergente ou não parametrizada"},
    {"ERROR_9996", "ERROR_9996: Tag referente ao identificador de leitura divergente ou não parametrizada"},
    {"ERROR_9997", "ERROR_9997: Tag referente aos dados da balança divergente ou não parametrizada"},
    {"ERROR_9998", "ERROR_9998: Tag referente a confirmação de leitura divergente ou não parametrizada"},
    {"ERROR_9999", "ERROR_9999: Erro geral"},
};

QString TextoErro(const char* codigo) {
    // Exact, case-sensitive match on the code alone; codigo must not be null.
    for (const auto& e : TabelaErros)
        if (std::strcmp(e.codigo, codigo) == 0) return QString::fromUtf8(e.texto);
    // An empty vERRO means a valid box, so a mistyped code assigned there would not mark an error.
    return {};
}

QString MensagemEtiquetaNaoImpressa(const QString& motivo) {
    constexpr int kTamanhoMensagem = 1000;  // well within producao_automatica.mensagem_erro, in bytes too
    QString r = motivo.simplified();        // CR, LF and runs of blanks become one space
    // Tested after simplified(), so a reason of only blanks or line breaks also gets this default.
    if (r.isEmpty()) r = QStringLiteral("etiqueta não enviada à impressora");
    // The cut counts UTF-16 units and drops the end of the reason, so the leading code survives:
    // "sem\r\n papel" ends the message as " - sem papel".
    return (TextoErro("ERROR_9992") + QStringLiteral(" - ") + r).left(kTamanhoMensagem);
}

}  // namespace kv
