#pragma once
// The demo plant with an acquisition thread that is never started, built on line 1's configuration with
// no window and no device: the box steps (checks, separation lot, registration, event rows) are called
// on it in the loop's order. The server clock stands at 10:00 of the current day, so that the demo
// orders are today's production.
#include "configuracao_teste.h"
#include "module_fixture.h"
#include "qstring_printer.h"

#include <acquisition/thread_leitura.h>
#include <runtime/datetime.h>
#include <runtime/formatsettings.h>
#include <runtime/numbers.h>
#include <runtime/text.h>
#include <memory>
#include <vector>

namespace kvtest {

// A box reading: product code (9), pre-label (10), temperature, line type, "%", pieces (2), "%", grams "g".
inline QString leitura(qint64 codigo, qint64 preEtiqueta, const QString& pecas, const QString& gramas) {
    return QStringLiteral("%1%2").arg(codigo, 9, 10, QLatin1Char('0')).arg(preEtiqueta, 10, 10, QLatin1Char('0')) +
           QStringLiteral("00%") + pecas + QStringLiteral("%") + gramas + QStringLiteral("g");
}

class ValidationFixture : public ModuleFixture {
protected:
    std::unique_ptr<kv::TThreadLeitura> t;
    kv::TCaixa cx;         // the box in hand
    bool excecao = false;  // the last box ended in an exception
    QString textoExcecao;

    void SetUp() override {
        qputenv("KV_PLC_CAIXAS", "");  // the PLC simulator's box feeder stays off
        ModuleFixture::SetUp();
        sync();
        rt::formatSettings().decimalSeparator = u',';
        rt::formatSettings().thousandSeparator = u'.';
        relogio(10, 0);

        // Line 1 is selected; the mode is the test's (the boxes' own line comes from their pre-labels).
        t = std::make_unique<kv::TThreadLeitura>(nullptr, configuracaoDaLinha(1));
        t->vEsteira = QStringLiteral("LEITOR/BALANCA");
        t->CriarQuerys();
    }
    void TearDown() override {
        t.reset();
        copias.clear();
        ModuleFixture::TearDown();
    }

    // The loop's fresh record for each box.
    void zerar() { cx = kv::TCaixa(); }

    // One box as the loop handles it: checks, separation lot, registration with its success row, all in
    // the box's unit of work; a refused box leaves its error row, an exception its exception row.
    void processar(const QString& retorno) {
        zerar();
        excecao = false;
        textoExcecao.clear();
        cx.FRetorno = retorno;
        try {
            t->ProcessarCaixa(cx);
        } catch (const std::exception& e) {
            excecao = true;
            textoExcecao = QString::fromUtf8(e.what());
            t->GravarEvento(kv::TThreadLeitura::TipoEvento::Excecao, cx.vERRO, cx);
        }
    }

    // The latest event row.
    struct Evento {
        bool existe = false;
        rt::Variant linha, preEtiqueta, lote, op;
        QString mensagem, stringPlc;
    };
    Evento ultimoEvento() {
        Evento e;
        const auto rs = exec(
            "select id_linha_producao, id_pre_etiqueta, id_lote_entrada, id_tabela_pcp, mensagem_erro, "
            "string_plc from kavro_pcp.producao_automatica "
            "order by id_producao_automatica desc");
        if (rs.rows.isEmpty()) return e;
        const auto& r = rs.rows.first();
        e.existe = true;
        e.linha = r.at(0);
        e.preEtiqueta = r.at(1);
        e.lote = r.at(2);
        e.op = r.at(3);
        e.mensagem = r.at(4).toString();
        e.stringPlc = r.at(5).toString();
        return e;
    }
};

}  // namespace kvtest
