// The running PLC line on a plant database file that another process locks for longer than a plain
// SQLite wait: the box in hand waits for the lock, the operator sees the wait in the monitor log, the line
// does not stop, and every box is registered once.
#include "../module/outro_usuario.h"
#include "linha_fixture.h"

#include <QTemporaryDir>

namespace kvtest {
namespace {

class LinhaComBancoBloqueado : public LinhaFixture {
protected:
    QTemporaryDir pasta;
    void SetUp() override {
        arquivoBanco = pasta.filePath(QStringLiteral("planta.db"));
        LinhaFixture::SetUp();
    }
    bool registrada(qint64 pre) {
        for (const auto& e : eventos())
            if (e.pre.toInt() == pre && e.mensagem == QStringLiteral("Gerado Lote Entrada")) return true;
        return false;
    }
    bool erpPronto() { return plc->valor(QString::fromLatin1(PlcSimulado::erp())) == QStringLiteral("1"); }
    // Another user takes the lock and the PLC publishes a box, which the worker takes and holds, waiting.
    void caixaEsperandoBloqueio(OutroUsuario& outro, qint64 pre) {
        ASSERT_TRUE(outro.bloquear());
        plc->entregaUnica(true);
        plc->publicarCaixa(leitura(QStringLiteral("12345"), pre, QStringLiteral("12"), QStringLiteral("12500")));
        ASSERT_TRUE(
            esperar([&] { return plc->valor(QString::fromLatin1(PlcSimulado::erp())) == QStringLiteral("0"); }));
        QTest::qWait(300);  // the box waits for the lock
    }
};

TEST_F(LinhaComBancoBloqueado, CaixaEsperaOBloqueioDeOutroUsuarioESeguePorInteiro) {
    w->cbMonitorar->click();  // the operator watches the monitor log
    iniciar();
    ASSERT_TRUE(esperar([&] { return erpPronto(); }));

    OutroUsuario outro(arquivoBanco);
    ASSERT_TRUE(outro.bloquear());
    QElapsedTimer relogio;
    relogio.start();
    plc->entregaUnica(true);
    plc->publicarCaixa(leitura(QStringLiteral("12345"), 1101, QStringLiteral("12"), QStringLiteral("12500")));
    ASSERT_TRUE(esperar([&] {
        return w->mmMonitorar->toPlainText().contains(QStringLiteral("Banco de dados bloqueado por outro usuário"));
    }));
    // Longer than SQLite's own wait of 10 s, after which the box used to end the line.
    while (relogio.elapsed() < 11000) QTest::qWait(100);
    EXPECT_EQ(w->btnInicio->text(), QStringLiteral("Parar"));
    EXPECT_FALSE(registrada(1101));
    ASSERT_TRUE(outro.liberar());

    ASSERT_TRUE(esperar([&] { return registrada(1101); }));
    EXPECT_TRUE(esperar(
        [&] { return w->mmMonitorar->toPlainText().contains(QStringLiteral("Banco de dados liberado após")); }));
    ASSERT_TRUE(esperar([&] { return erpPronto(); }));
    plc->publicarCaixa(leitura(QStringLiteral("12345"), 1102, QStringLiteral("12"), QStringLiteral("12500")));
    ASSERT_TRUE(esperar([&] { return registrada(1102); }));
    parar();

    // Each box once: one lot and one row each, no exception row.
    EXPECT_EQ(count(QStringLiteral("select count(*) from kavro_pcp.lote_entrada")), 2);
    const auto ev = eventos();
    ASSERT_EQ(ev.size(), 2) << ev.first().mensagem.toStdString();
    for (const auto& e : ev) EXPECT_EQ(e.mensagem, QStringLiteral("Gerado Lote Entrada"));
}

// The operator stops the line while a box waits for another user's lock and picks another line at once:
// the box in hand is still registered with what its own run read when it started (the PLC line has no
// manual-output process, so its box goes to the line's storage location 10), never with the line chosen
// since (whose process stores in 77).
TEST_F(LinhaComBancoBloqueado, CaixaEmEsperaFicaComASuaLinhaQuandoOperadorTrocaDeLinha) {
    conn->execute(QStringLiteral("update kavro_pcp.linha_producao_processo set codigo_almoxarifado = 77 "
                                 " where id_linha_producao = 1"),
                  {});
    iniciar();
    ASSERT_TRUE(esperar([&] { return erpPronto(); }));

    OutroUsuario outro(arquivoBanco);
    ASSERT_NO_FATAL_FAILURE(caixaEsperandoBloqueio(outro, 1101));

    QTest::keyClick(w->edtprogresso, Qt::Key_F10);  // stop
    EXPECT_EQ(w->btnInicio->text(), QStringLiteral("Iniciar"));
    selecionarLinha(QStringLiteral("LINHA 1"));
    ASSERT_TRUE(outro.liberar());

    ASSERT_TRUE(esperar([&] { return registrada(1101); }));
    ASSERT_TRUE(esperar([&] { return kv::ThreadLeitura == nullptr && w->Nucleo->thread() == nullptr; }));
    const auto rs =
        conn->execute(QStringLiteral("select codigo_almoxarifado, id_linha_producao from kavro_pcp.lote_entrada"), {});
    ASSERT_EQ(rs.rows.size(), 1);
    EXPECT_EQ(rs.rows.at(0).at(0).toInt(), 10);
    EXPECT_EQ(rs.rows.at(0).at(1).toInt(), 2);
}

// The restart timer fires while a box waits for another user's lock, and that box then fails: the
// restart waits for the old worker, whose end is handled, and a run that failed (the restart box is not
// ticked) stops the process instead of leaving a fresh worker running as if nothing had happened.
TEST_F(LinhaComBancoBloqueado, ReinicioAguardaACaixaEUmaFalhaNelaParaOProcesso) {
    iniciar();
    ASSERT_TRUE(esperar([&] { return erpPronto(); }));
    QPointer<kv::TThreadLeitura> antiga = kv::ThreadLeitura;

    OutroUsuario outro(arquivoBanco);
    ASSERT_NO_FATAL_FAILURE(caixaEsperandoBloqueio(outro, 1101));

    w->TimerThread->start(1);  // the 25 minutes are up
    QTest::qWait(300);
    // The box's first statement fails once the lock is gone.
    conn->injectFault(db::Connection::Fault::Fail, 1);
    ASSERT_TRUE(outro.liberar());

    ASSERT_TRUE(esperar([&] { return antiga.isNull(); }));
    QTest::qWait(500);  // whatever the end of the run sets off has happened
    EXPECT_EQ(kv::ThreadLeitura, nullptr);
    EXPECT_TRUE(w->vErroThread);
    EXPECT_EQ(w->btnInicio->text(), QStringLiteral("Iniciar"));
    EXPECT_EQ(w->edtprogresso->text(), QStringLiteral("Parado"));
    EXPECT_FALSE(w->TimerThread->isActive());
    EXPECT_EQ(count(QStringLiteral("select count(*) from kavro_pcp.lote_entrada")), 0);
    const auto ev = eventos();
    ASSERT_EQ(ev.size(), 1);
    EXPECT_EQ(ev.first().pre.toInt(), 1101);  // the exception row of the box
}

}  // namespace
}  // namespace kvtest
