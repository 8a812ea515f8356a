#include "acquisition/modelos_sql.h"
#include "acquisition/thread_leitura.h"

namespace kv {

namespace {

// The line of a box's pre-label, when the line may run automated boxes: active, automated, of a company
// the session may see, and run by the connected user (the user's row for this very line).
const char* const kSqlLinhaProducao =
    "select l.*\n"
    "  from kavro_pcp.linha_producao l\n"
    " where l.id_linha_producao = :id_linha_producao\n"
    "   and l.ativa = 1\n"
    "   and l.UTILIZA_ESTEIRA_AUTOMATIZADA = 1\n"
    "   and l.codigo_empresa in (select x.codigo_empresa from kavro.empresas_permitidas x)\n"
    "   and exists (select 1\n"
    "                 from kavro_pcp.usuario_linha_producao u\n"
    "                where u.id_linha_producao = l.id_linha_producao\n"
    "                  and u.usuario = trim(user))";

}  // namespace

void DefinirModelosValidacao(TThreadLeitura& t) { t.Q_LinhaProducao->setSql(QString::fromUtf8(kSqlLinhaProducao)); }

}  // namespace kv
