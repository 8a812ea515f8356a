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

}  // namespace
}  // namespace kvtest
