// The box loop on a PLC line against the PLC simulator library: handshake, idle line, failing boxes,
// exceptions, stop, and the set-up failures of the line.
#include "linha_fixture.h"

#include <acquisition/codigos_erro.h>
#include <QTemporaryDir>

using namespace kvtest;

namespace {

class LinhaPlc : public LinhaFixture {};

// Index of the first journal line at or after `desde` that starts with `prefixo`; -1 when none.
int indice(const QStringList& diario, const QString& prefixo, int desde = 0) {
    for (int i = desde; i < diario.size(); ++i)
        if (diario[i].startsWith(prefixo)) return i;
    return -1;
}

TEST_F(LinhaPlc, IdleLineReadsOnlyTheBoxReadyItemAndWritesNoRow) {
    iniciar();
    ASSERT_TRUE(esperar([&] { return plc->valor(QString::fromLatin1(PlcSimulado::erp())) == QStringLiteral("1"); }));
    // Nothing, "0" and any text but "1" mean no box.
    for (const char* v : {"", "0", "True", "11"}) {
        plc->definirTexto(QString::fromLatin1(PlcSimulado::ident()), QString::fromLatin1(v));
        ASSERT_TRUE(esperarLeituras(20)) << v;
    }
    EXPECT_EQ(plc->leituras(PlcSimulado::dado(0)), 0u);
    EXPECT_TRUE(eventos().isEmpty());
    EXPECT_EQ(w->btnInicio->text(), QStringLiteral("Parar"));

    // A stop while the line waits: the PLC sees the ERP busy, the connection is released, no row.
    plc->limparDiario();
    parar();
    const QStringList d = plc->diario();
    const int zero = indice(d, QStringLiteral("W Esteira.ErpPronto=0"));
    ASSERT_GE(zero, 0) << d.join(QLatin1Char('|')).toStdString();
    EXPECT_GT(indice(d, QStringLiteral("D"), zero), zero);
    EXPECT_EQ(plc->conexoes(), 0);
    EXPECT_TRUE(eventos().isEmpty());
    EXPECT_EQ(w->edtprogresso->text(), QStringLiteral("Parado"));
}

TEST_F(LinhaPlc, BoxHandshakeRegistersTheBox) {
    iniciar();
    ASSERT_TRUE(esperar([&] { return plc->valor(QString::fromLatin1(PlcSimulado::erp())) == QStringLiteral("1"); }));
    const QString caixa = leitura(QStringLiteral("12345"), 1101, QStringLiteral("12"), QStringLiteral("12500"));
    plc->publicarCaixa(caixa);
    ASSERT_TRUE(esperar([&] {
        for (const auto& e : eventos())
            if (e.mensagem == QStringLiteral("Gerado Lote Entrada")) return true;
        return false;
    })) << (eventos().isEmpty() ? std::string("no row") : eventos().first().mensagem.toStdString());
    // The row is committed before the ready signal goes out: wait for the busy "0" and the ready "1".
    ASSERT_TRUE(esperar([&] {
        const QStringList d = plc->diario();
        const int dado0 = indice(d, QStringLiteral("R Esteira.Dados[0]="));
        const int ocupado = dado0 < 0 ? -1 : indice(d, QStringLiteral("W Esteira.ErpPronto=0"), dado0);
        return ocupado >= 0 && indice(d, QStringLiteral("W Esteira.ErpPronto=1"), ocupado) > ocupado;
    }));
    parar();

    // ready "1" at the start, box-ready "1" -> the 32 data items -> "0" on the ready item -> "1" again.
    const QStringList d = plc->diario();
    const int pronto = indice(d, QStringLiteral("W Esteira.ErpPronto=1"));
    const int dado0 = indice(d, QStringLiteral("R Esteira.Dados[0]="));
    ASSERT_GE(pronto, 0);
    ASSERT_GT(dado0, pronto);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(d.value(dado0 + i).section(QLatin1Char('='), 0, 0), QStringLiteral("R Esteira.Dados[%1]").arg(i));
    EXPECT_EQ(d.value(dado0), QStringLiteral("R Esteira.Dados[0]=48"));
    EXPECT_EQ(d.value(dado0 + 31), QStringLiteral("R Esteira.Dados[31]="));  // 31 characters: the last slot is empty
    const int ocupado = indice(d, QStringLiteral("W Esteira.ErpPronto=0"), dado0);
    ASSERT_GT(ocupado, dado0);
    EXPECT_GT(indice(d, QStringLiteral("W Esteira.ErpPronto=1"), ocupado), ocupado);

    const auto ev = eventos();
    ASSERT_FALSE(ev.isEmpty());
    EXPECT_EQ(ev.first().mensagem, QStringLiteral("Gerado Lote Entrada"));
    EXPECT_EQ(ev.first().pre.toInt(), 1101);
    EXPECT_EQ(ev.first().plc.toString(), caixa);
    EXPECT_EQ(count(QStringLiteral("select count(*) from kavro_pcp.lote_entrada")), 1);
}

TEST_F(LinhaPlc, BoxReadAgainAfterItsLotIsRefusedAsUsed) {
    // A PLC that keeps box-ready up: the worker takes the same box again after registering it.
    plc->limparAoOcupar(false);
    iniciar();
    plc->publicarCaixa(leitura(QStringLiteral("12345"), 1101, QStringLiteral("12"), QStringLiteral("12500")));
    ASSERT_TRUE(esperar([&] {
        for (const auto& e : eventos())
            if (e.mensagem.startsWith(QLatin1String("ERROR_0005"))) return true;
        return false;
    }));
    plc->definirTexto(QString::fromLatin1(PlcSimulado::ident()), QStringLiteral("0"));
    parar();
    int sucesso = 0;
    for (const auto& e : eventos()) {
        if (e.mensagem == QStringLiteral("Gerado Lote Entrada"))
            ++sucesso;
        else {
            EXPECT_EQ(e.mensagem, kv::TextoErro("ERROR_0005"));
            EXPECT_EQ(e.pre.toString(), QStringLiteral("1101"));
        }
    }
    EXPECT_EQ(sucesso, 1);
    EXPECT_EQ(eventos().first().mensagem, QStringLiteral("Gerado Lote Entrada"));
}

TEST_F(LinhaPlc, RefusedBoxIsReadOnceEvenWhileTheWindowIsBusy) {
    // The PLC clears its box-ready item when it sees the ERP busy. While the GUI thread is busy (a grid
    // reload, a slow workstation), the worker must not read the refused box again before the PLC saw it.
    iniciar();
    ASSERT_TRUE(esperar([&] { return plc->valor(QString::fromLatin1(PlcSimulado::erp())) == QStringLiteral("1"); }));
    plc->publicarCaixa(leitura(QStringLiteral("99999"), 1101, QStringLiteral("12"), QStringLiteral("12500")));
    QThread::msleep(500);  // the GUI thread serves nothing meanwhile
    ASSERT_TRUE(esperar([&] { return !eventos().isEmpty(); }));
    ASSERT_TRUE(esperarLeituras(20));
    parar();
    const auto ev = eventos();
    ASSERT_EQ(ev.size(), 1);
    EXPECT_TRUE(ev[0].mensagem.startsWith(QLatin1String("ERROR_")));
}

// Publishes a box whose data item 3 holds a text that is no character code.
void publicarCaixaDefeituosa(PlcSimulado& plc) {
    const QString c = QStringLiteral("000012345");
    for (int i = 0; i < 32; ++i) plc.definirTexto(PlcSimulado::dado(i), QString());
    for (int i = 0; i < 3; ++i) plc.definirInteiro(PlcSimulado::dado(i), c.at(i).unicode());
    plc.definirTexto(PlcSimulado::dado(3), QStringLiteral("X"));
    plc.definirInteiro(QString::fromLatin1(PlcSimulado::ident()), 1);
}

TEST_F(LinhaPlc, FailingBoxWritesOneErrorRowAndTheLineGoesOn) {
    plc->entregaUnica(true);
    iniciar();
    publicarCaixaDefeituosa(*plc);
    ASSERT_TRUE(esperar([&] { return !eventos().isEmpty(); }));
    ASSERT_TRUE(esperar([&] { return plc->valor(QString::fromLatin1(PlcSimulado::erp())) == QStringLiteral("1"); }));
    ASSERT_TRUE(esperarLeituras(20));
    const auto ev = eventos();
    ASSERT_EQ(ev.size(), 1);
    EXPECT_EQ(ev[0].mensagem, kv::TextoErro("ERROR_9997"));
    EXPECT_EQ(ev[0].plc.toString(), QStringLiteral("000"));  // the reading as built before the bad item
    EXPECT_TRUE(ev[0].linha.isNull());
    EXPECT_TRUE(ev[0].pre.isNull());
    EXPECT_EQ(w->btnInicio->text(), QStringLiteral("Parar"));
    EXPECT_NE(kv::ThreadLeitura, nullptr);
    parar();
}

TEST_F(LinhaPlc, UnreadableBoxReadyItemIsLoggedWithAnEmptyReading) {
    plc->falharLeitura(QString::fromLatin1(PlcSimulado::ident()), true);
    iniciar();
    ASSERT_TRUE(esperar([&] { return !eventos().isEmpty(); }));
    parar();
    const auto ev = eventos();
    ASSERT_GE(ev.size(), 1);
    EXPECT_EQ(ev[0].mensagem, kv::TextoErro("ERROR_9996"));
    EXPECT_TRUE(ev[0].plc.isNull() || ev[0].plc.toString().isEmpty());
    EXPECT_EQ(plc->leituras(PlcSimulado::dado(0)), 0u);
}

TEST_F(LinhaPlc, ExceptionInTheLoopWritesOneExceptionRowAndStopsTheWindow) {
    // The database refuses the box's error row (a line of 0 is written as null there), not the
    // exception row (where the line stays 0).
    engine().executeNative(
        QStringLiteral("CREATE TRIGGER falha_evento BEFORE INSERT ON kavro_pcp__producao_automatica "
                       "WHEN NEW.id_linha_producao IS NULL AND NEW.mensagem_erro LIKE 'ERROR_9997%' "
                       "BEGIN SELECT RAISE(ABORT, 'ORA-20999: falha simulada'); END"));
    plc->entregaUnica(true);
    iniciar();
    publicarCaixaDefeituosa(*plc);
    ASSERT_TRUE(esperar([&] { return kv::ThreadLeitura == nullptr; }));
    EXPECT_TRUE(w->vErroThread);
    EXPECT_EQ(w->btnInicio->text(), QStringLiteral("Iniciar"));
    EXPECT_EQ(w->edtprogresso->text(), QStringLiteral("Parado"));
    EXPECT_FALSE(w->TimerThread->isActive());
    const auto ev = eventos();
    ASSERT_EQ(ev.size(), 1);
    EXPECT_EQ(ev[0].mensagem, kv::TextoErro("ERROR_9997"));
    EXPECT_EQ(ev[0].linha.toInt(), 0);
    EXPECT_EQ(ev[0].plc.toString(), QStringLiteral("000"));
    // The PLC was told the ERP is busy and the connection was released when the thread was freed.
    EXPECT_EQ(plc->valor(QString::fromLatin1(PlcSimulado::erp())), QStringLiteral("0"));
    EXPECT_TRUE(esperar([&] { return plc->conexoes() == 0; }));
}

// ---- set-up failures ------------------------------------------------------------------------------

struct CasoConfiguracao {
    const char* nome;
    std::function<void(db::Connection&, PlcSimulado&, QTemporaryDir&)> preparar;
    int linhas9994;  // rows, each with the selected line
    int linhas9996;  // rows, each with line 0
    bool aviso9995;  // the warning box of a refused connection
};

class ConfiguracaoPlc : public LinhaFixture {};

TEST_F(ConfiguracaoPlc, FailuresAreLoggedAndTheLineIsNotStarted) {
    const CasoConfiguracao casos[] = {
        {"library missing",
         [](db::Connection&, PlcSimulado&, QTemporaryDir& vazia) {
             kv::TOpcClient::DefinirPastaBiblioteca(vazia.path());
         },
         1, 34, false},
        {"connection refused", [](db::Connection&, PlcSimulado& p, QTemporaryDir&) { p.recusarConexao(true); }, 0, 34,
         true},
        {"one item unknown",
         [](db::Connection&, PlcSimulado& p, QTemporaryDir&) { p.recusarItem(PlcSimulado::dado(7)); }, 0, 1, false},
        {"workstation without PLC tags",
         [](db::Connection& c, PlcSimulado&, QTemporaryDir&) {
             c.execute(QStringLiteral("update kavro_pcp.parametro_balanca set plc_tag_server = null, "
                                      "plc_tag_identificador = null, plc_tag_read_item1 = null, "
                                      "plc_tag_write_item1 = null"),
                       {});
         },
         0, 34, true},
    };
    const rt::Variant linhaPlc = w->Q_Empresa.fieldByName(QStringLiteral("id_linha_producao")).asVariant();
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        conn->execute(QStringLiteral("delete from kavro_pcp.producao_automatica"), {});
        plc->reiniciar();
        QTemporaryDir vazia;
        c.preparar(*conn, *plc, vazia);
        AutoCloser closer;
        QTest::keyClick(w->edtprogresso, Qt::Key_F10);
        kv::TOpcClient::DefinirPastaBiblioteca(PlcSimulado::pasta());

        EXPECT_EQ(w->btnInicio->text(), QStringLiteral("Iniciar"));
        EXPECT_EQ(kv::ThreadLeitura, nullptr);
        EXPECT_TRUE(w->vErroThread);
        // Nothing is started again: the core stands stopped, with no restart pending.
        EXPECT_EQ(w->Nucleo->estado(), kv::TNucleoLinha::Estado::Parado);
        EXPECT_FALSE(w->Nucleo->reinicioPendente());
        EXPECT_EQ(w->edtprogresso->text(), QStringLiteral("Parado"));
        EXPECT_EQ(plc->conexoes(), 0);
        int n9994 = 0, n9996 = 0, outras = 0;
        for (const auto& e : eventos()) {
            if (e.mensagem == kv::TextoErro("ERROR_9994")) {
                ++n9994;
                EXPECT_EQ(e.linha, linhaPlc);
            } else if (e.mensagem == kv::TextoErro("ERROR_9996")) {
                ++n9996;
                EXPECT_EQ(e.linha.toInt(), 0);
            } else {
                ++outras;
            }
            EXPECT_TRUE(e.pre.isNull());
            EXPECT_TRUE(e.plc.isNull());
        }
        EXPECT_EQ(n9994, c.linhas9994);
        EXPECT_EQ(n9996, c.linhas9996);
        EXPECT_EQ(outras, 0);
        ASSERT_EQ(closer.shown().size(), c.aviso9995 ? 1 : 0);
        if (c.aviso9995) {
            EXPECT_EQ(closer.shown()[0].title, QStringLiteral(".:: Advertência ::."));
            EXPECT_EQ(closer.shown()[0].text, kv::TextoErro("ERROR_9995"));
            EXPECT_EQ(closer.shown()[0].icon, QMessageBox::Warning);
        }
        // The rows of the selected line are on the grid at once (the items' rows carry line 0).
        EXPECT_EQ(w->MainTableModel->rowCount(), n9994);
    }
    // With the line set up again the process starts.
    conn->execute(QStringLiteral("update kavro_pcp.parametro_balanca set plc_tag_server = 'Tarvo.Esteira.1', "
                                 "plc_tag_identificador = 'Esteira.CaixaPronta', plc_tag_read_item1 = 'Esteira.Dados', "
                                 "plc_tag_write_item1 = 'Esteira.ErpPronto'"),
                  {});
    conn->execute(QStringLiteral("delete from kavro_pcp.producao_automatica"), {});
    plc->reiniciar();
    iniciar();
    EXPECT_FALSE(w->vErroThread);
    parar();
    EXPECT_TRUE(eventos().isEmpty());
}

}  // namespace
