// The error label of a refused box: the line's error layout, whose query finds the event row through the
// event's identifier handed over as the box number.
#include "U_ProducaoAutomatizada.h"

#include "acquisition/thread_leitura.h"
#include "labels/U_GeraEtiquetaProducao.h"
#include "module/database_utilities.h"

#include <database/query.h>
#include <runtime/text.h>

#include <QThread>

namespace kv {

namespace {

// Language of error labels when the line has none.
constexpr double kIdiomaEtiquetaErro = 14;

}  // namespace

// Runs on the acquisition thread that refused the box. What it reads of the run (the line's row, the
// workstation's printer and name) is the run's own: the thread's statements and the configuration taken
// when the run started, never the window's controls.
bool TF_ProducaoAutomatizada::ImpressaoErro(int qtd, double idioma, const QString& NumeroCaixa) {
    try {
        TThreadLeitura* t = qobject_cast<TThreadLeitura*>(QThread::currentThread());
        if (!t) t = ThreadLeitura;
        if (!t) return false;
        const TConfiguracaoLinha& cfg = t->configuracao();

        // Every field not set here keeps its default: zero, false, empty or null.
        TEtiqueta etq;
        etq.imprimeTesteira = true;
        etq.portaImpressora = rt::trim(cfg.parametrosProducao.text(QStringLiteral("PORTA_IMPRESSORA_1")));
        // The line of the run's last box; a box refused before any box's line was read (its reading failed)
        // takes the error layout of the line the run was started on.
        etq.idLayoutImpressao =
            t->Q_LinhaProducao && t->Q_LinhaProducao->active()
                ? t->Q_LinhaProducao->fieldByName(QStringLiteral("ID_LAYOUT_PRE_ETQ_ERRO")).asFloat()
                : cfg.linha.floatOrZero(QStringLiteral("ID_LAYOUT_PRE_ETQ_ERRO"));
        etq.codigoEmpresa = EmpresaAtual();
        etq.idIdioma = rt::Variant(idioma != 0 ? idioma : kIdiomaEtiquetaErro);
        etq.qtdEtiquetas = qtd;
        etq.usaSpoolImpressora = true;
        etq.numeroCaixa = NumeroCaixa;
        etq.dataBaseName = QStringLiteral("data_base");
        etq.nomeTerminal = cfg.estacao;

        auto conclusao = std::make_shared<TConclusaoEtiqueta>();
        std::unique_ptr<TGeraEtiquetaTesteira> gerador = TGeraEtiquetaTesteira::CriarEtq(etq, false, conclusao);
        conclusao->Aguardar();
        gerador.reset();
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace kv
