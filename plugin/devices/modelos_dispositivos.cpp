#include "acquisition/modelos_sql.h"
#include "devices/fonte_leitor_balanca.h"

namespace kv {

namespace {

// The scale items of the workstation, the default item first. INDICE is the position of the item's
// device in the list that Q_ListaBalanca builds: the 0-based rank of the item's address among the
// workstation's distinct addresses (its serial port, or else address:port of the network scale), the
// serial ports first in their order. Both statements order the ports alike (nulls last) so that the
// index and the list agree. The model is an outer join: an item without a model still has a device.
const char* const kSqlBalanca =
    "SELECT B.DESCRICAO DESCRICAO_BALANCA,\n"
    "       PB.ID_BALANCA,\n"
    "       PB.ID_PARAMETRO_BALANCA_ITEM,\n"
    "       PB.PORTA,\n"
    "       PB.ID_PARAMETRO_BALANCA,\n"
    "       DENSE_RANK() OVER (ORDER BY PB.PORTA NULLS LAST,\n"
    "                                   DECODE(PB.PORTA, NULL, PB.IP_PORTA) NULLS LAST,\n"
    "                                   DECODE(PB.PORTA, NULL, PB.IP) NULLS LAST) - 1 INDICE,\n"
    "       PB.PADRAO,\n"
    "       P.CODIGO_EMPRESA,\n"
    "       B.NOME_MODELO_BALANCA\n"
    "  FROM KAVRO_PCP.PARAMETRO_BALANCA_ITEM PB\n"
    "  JOIN KAVRO_PCP.PARAMETRO_BALANCA P ON P.ID_PARAMETRO_BALANCA = PB.ID_PARAMETRO_BALANCA\n"
    "  LEFT JOIN KAVRO_PCP.BALANCA B ON B.ID_BALANCA = PB.ID_BALANCA\n"
    " WHERE P.CODIGO_EMPRESA = :CODIGO_EMPRESA\n"
    "   AND P.ESTACAO = :NOME_ESTACAO\n"
    " ORDER BY PB.PADRAO DESC NULLS FIRST, PB.ID_PARAMETRO_BALANCA_ITEM";

// One row per distinct scale port of the workstation (the network scales share the empty port).
const char* const kSqlListaBalanca =
    "SELECT ROW_NUMBER() OVER (ORDER BY PBI.PORTA NULLS LAST) - 1 INDICE,\n"
    "       PBI.PORTA,\n"
    "       MIN(PBI.ID_PARAMETRO_BALANCA_ITEM) ID_PARAMETRO_BALANCA_ITEM\n"
    "  FROM KAVRO_PCP.PARAMETRO_BALANCA_ITEM PBI\n"
    "  JOIN KAVRO_PCP.PARAMETRO_BALANCA P ON P.ID_PARAMETRO_BALANCA = PBI.ID_PARAMETRO_BALANCA\n"
    " WHERE P.CODIGO_EMPRESA = :CODIGO_EMPRESA\n"
    "   AND P.ESTACAO = :NOME_ESTACAO\n"
    " GROUP BY PBI.PORTA\n"
    " ORDER BY PBI.PORTA NULLS LAST";

}  // namespace

void DefinirModelosDispositivos(TFonteLeituraLeitorBalanca& t) {
    t.Q_Balanca->setSql(QString::fromUtf8(kSqlBalanca));
    t.Q_ListaBalanca->setSql(QString::fromUtf8(kSqlListaBalanca));
}

}  // namespace kv
