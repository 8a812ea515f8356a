// Boxes through the running line: the production window on the demo plant's PLC line (line 2), the
// acquisition thread started from the window, and the PLC simulator library publishing the boxes.
#include "esperar.h"
#include "module_fixture.h"
#include "plc_simulado.h"
#include "qstring_printer.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QThread>
#include <acquisition/codigos_erro.h>
#include <acquisition/thread_leitura.h>
#include <functional>
#include <runtime/datetime.h>
#include <runtime/formatsettings.h>
#include <window/U_ProducaoAutomatizada.h>

namespace kvtest {
namespace {

class LinhaPLC : public ModuleFixture {
protected:
    std::unique_ptr<PlcSimulado> plc;
    kv::TF_ProducaoAutomatizada* w = nullptr;

    void SetUp() override {
        qputenv("KV_PLC_CAIXAS", "");
        ModuleFixture::SetUp();
        sync();
        rt::formatSettings().decimalSeparator = u',';
        rt::formatSettings().thousandSeparator = u'.';
        // 10:00 of the server's day: the demo orders are the day's production.
        const rt::DateTime agora = engine().sysdate();
        engine().setClockOffsetDays(engine().clockOffsetDays() + rt::dateOf(agora) + rt::encodeTime(10, 0, 0) - agora);
        plc = std::make_unique<PlcSimulado>();
        // Each box is read once: the box-ready item drops with the last data read, so the test does not
        // depend on when the GUI thread passes the busy signal on.
        plc->entregaUnica(true);
        plc->limparAoOcupar(false);

        w = new kv::TF_ProducaoAutomatizada();
        w->show();
        const int i = w->DBLookupComboBox1->findData(2.0);
        ASSERT_GE(i, 0) << "the PLC line is not in the line list";
        w->DBLookupComboBox1->setCurrentIndex(i);
        emit w->DBLookupComboBox1->activated(i);
    }
    void TearDown() override {
        if (w) {
            if (w->btnInicio->text() == QStringLiteral("Parar")) w->btnInicioClick();
            esperar([] { return kv::ThreadLeitura == nullptr; });
            w->close();
            delete w;
        }
        plc.reset();
        ModuleFixture::TearDown();
    }

    // Runs the GUI thread's events until the condition holds (bounded, so that a broken line fails the
    // test instead of hanging it).
    bool esperar(const std::function<bool()>& condicao) { return kvtest::esperar(condicao, 60000); }
    qint64 eventos() { return count(QStringLiteral("select count(*) from kavro_pcp.producao_automatica")); }

    // Publishes a box once the line has signalled that it is ready, and waits for the box's event row.
    void caixa(const QString& leitura) {
        const qint64 antes = eventos();
        ASSERT_TRUE(esperar([&] { return plc->valor(PlcSimulado::erp()) == QStringLiteral("1"); }));
        plc->publicarCaixa(leitura);
        ASSERT_TRUE(esperar([&] { return eventos() > antes; })) << leitura.toStdString();
    }
    QString mensagem(const QString& leitura) {
        auto rs = conn->execute(QStringLiteral("select mensagem_erro from kavro_pcp.producao_automatica "
                                               "where string_plc = :s order by id_producao_automatica"),
                                {bound(QStringLiteral("s"), db::ParamType::String, leitura)});
        QStringList m;
        for (const auto& r : rs.rows) m << r.at(0).toString();
        return m.join(QLatin1Char('|'));
    }
};

TEST_F(LinhaPLC, BoxesBecomeLotsOrErrorRows) {
    w->btnInicioClick();
    ASSERT_EQ(w->btnInicio->text(), QStringLiteral("Parar"));
    const QString valida = QStringLiteral("000012345" "0000001101" "T1%12%12500g");
    const QString semPecas = QStringLiteral("000012345" "0000001102" "T1%00%12500g");
    const QString semOrdem = QStringLiteral("000045678" "0000001103" "T1%08%24800g");
    for (const QString& l : {valida, valida, semPecas, semOrdem}) caixa(l);

    EXPECT_EQ(mensagem(valida), QStringLiteral("Gerado Lote Entrada|") + kv::TextoErro("ERROR_0005"));
    EXPECT_EQ(mensagem(semPecas), kv::TextoErro("ERROR_0010"));
    EXPECT_EQ(mensagem(semOrdem), kv::TextoErro("ERROR_0006"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from kavro_pcp.lote_entrada where id_linha_producao = 2 "
                                   "and numero_caixa is not null")),
              1);
    EXPECT_EQ(w->btnInicio->text(), QStringLiteral("Parar"));
}

// A database error in the middle of a box: one exception row, the thread ends and the window stops.
TEST_F(LinhaPLC, DatabaseErrorEndsTheLine) {
    engine().executeNative(QStringLiteral("CREATE TRIGGER teste_falha BEFORE INSERT ON kavro_pcp__lote_entrada "
                                          "BEGIN SELECT RAISE(ABORT, 'disco cheio'); END"));
    w->btnInicioClick();
    ASSERT_EQ(w->btnInicio->text(), QStringLiteral("Parar"));
    const QString valida = QStringLiteral("000012345" "0000001101" "T1%12%12500g");
    caixa(valida);
    ASSERT_TRUE(esperar([&] { return kv::ThreadLeitura == nullptr; }));

    EXPECT_EQ(eventos(), 1);
    auto rs = conn->execute(QStringLiteral("select id_pre_etiqueta, id_lote_entrada, mensagem_erro, string_plc "
                                           "from kavro_pcp.producao_automatica"), {});
    ASSERT_EQ(rs.rows.size(), 1);
    EXPECT_EQ(rs.rows[0].at(0).toInt(), 1101);
    EXPECT_TRUE(rs.rows[0].at(1).isNull());  // no lot was registered: the pre-label stays free
    EXPECT_TRUE(rs.rows[0].at(2).isNull());
    EXPECT_EQ(rs.rows[0].at(3).toString(), valida);
    EXPECT_EQ(count(QStringLiteral("select count(*) from kavro_pcp.lote_entrada")), 0);
    EXPECT_TRUE(w->vErroThread);
    EXPECT_EQ(w->btnInicio->text(), QStringLiteral("Iniciar"));
    EXPECT_EQ(w->edtprogresso->text(), QStringLiteral("Parado"));
    EXPECT_EQ(plc->valor(PlcSimulado::erp()), QStringLiteral("0"));
}

}  // namespace
}  // namespace kvtest
