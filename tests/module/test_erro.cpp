// The module's error handler as errors reach it from the windows' handlers: the server's wording in the
// error window, the technical text for the clipboard, the accounting inconsistencies instead of the
// window, a wording that cannot be fetched, and a second error while the window is open.
#include "autocloser.h"
#include "module_fixture.h"

#include <module/U_Erro.h>
#include <module/U_ProcessarContabilizacaoInconsistencia.h>
#include <module/application.h>
#include <runtime/errors.h>

#include <gtest/gtest.h>
#include <window/relatorio.h>
#include <QApplication>
#include <QClipboard>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The second line is the server's call stack. The user must see just the sentence of the first
// line, without its ORA-20001 prefix.
const QString kErroServidor = QStringLiteral(
    "ORA-20001: Lote de entrada já encerrado para esta caixa.\nORA-06512: at \"KAVRO_PCP.PKG_LOTE\", line 12");
// It has the same error number as the text above, so the number cannot tell the two apart. What
// sends this one to the inconsistency list is in the message text.
const QString kErroContabil = QStringLiteral("ORA-20001: CTB_ONLINE Falha na contabilização on-line do movimento 77");

class JanelaErro : public kvtest::ModuleFixture {
protected:
    void SetUp() override {
        ModuleFixture::SetUp();
        sync();  // installs the error window as the handler
    }
    // As an error escaping a window's handler reaches the module.
    static void erroNoHandler(const QString& texto) {
        // runGuarded catches what the lambda throws and hands it to the installed handler. The
        // windows are modal, so the call returns after they have closed and the tests can check
        // results on the next line.
        kv::runGuarded(nullptr, [&] { throw rt::Error(texto); });
    }
    // Registers an inconsistency as pending; it is not yet in the stored table. The package's
    // grava_inconsistencia stores it, so tests that build the list window themselves must call
    // that first.
    void pendencia(const QString& chave, const QString& descricao) {
        conn->execute(QStringLiteral("BEGIN KAVRO_FIS.PKG_INCONSISTENCIA_CONTABIL.registra_inconsistencia(1, :c, "
                                     "'NFE', '000123', :d); END;"),
                      {kvtest::bound(QStringLiteral("c"), db::ParamType::String, chave),
                       kvtest::bound(QStringLiteral("d"), db::ParamType::String, descricao)});
    }
    // Counts what this test's session can see. In the two-station test it gives 0 while the other
    // session still reads its own row.
    qint64 inconsistencias() {
        return count(QStringLiteral("select count(*) from kavro_fis.inconsistencia_contabilizacao"));
    }
    qint64 pendentes() { return count(QStringLiteral("select count(*) from kavro_fis.inconsistencia_pendente")); }
};

TEST_F(JanelaErro, MostraOTextoDoServidorECopiaAsInformacoesTecnicas) {
    QString memo, tecnica;
    bool modal = false;
    kvtest::AutoCloser fechador([&](QWidget* w) {
        if (w != kv::F_Erro) return;
        modal = w->isModal();
        memo = kv::F_Erro->Memo1->toPlainText();
        // The action runs while the window is open, and the clipboard is read straight after it.
        kv::F_Erro->Copiarinformaestcnicas1->trigger();
        tecnica = QApplication::clipboard()->text();
    });
    erroNoHandler(kErroServidor);
    ASSERT_EQ(fechador.count(QStringLiteral("TF_Erro")), 1);
    EXPECT_TRUE(modal);
    EXPECT_EQ(memo, QStringLiteral("Lote de entrada já encerrado para esta caixa."));
    // The block's own line ends are CRLF, but the server text goes in unchanged, with the bare
    // line feed between its two lines.
    EXPECT_EQ(tecnica, QStringLiteral("****** Mensagem Exibida ******\r\n"
                                      "Lote de entrada já encerrado para esta caixa.\r\n\r\n"
                                      "\r\n"
                                      "****** Mensagem Técnica ******\r\n") +
                           kErroServidor + QStringLiteral("\r\n"));
    EXPECT_EQ(fechador.shown().first().title, QStringLiteral("Mensagem"));
}

TEST_F(JanelaErro, EnterNoMemoFechaAJanela) {
    // Starts as true so that the test fails if the callback never sees the window.
    bool aberta = true;
    kvtest::AutoCloser fechador([&](QWidget* w) {
        if (w != kv::F_Erro) return;
        QTest::keyClick(kv::F_Erro->Memo1, Qt::Key_Return);
        // Read inside the callback, before the closer acts, so a hidden window here means the
        // Enter key closed it.
        aberta = w->isVisible();
    });
    erroNoHandler(QStringLiteral("ORA-00001: unique constraint (KAVRO_PCP.PK_LOTE_ENTRADA) violated"));
    EXPECT_FALSE(aberta);
    EXPECT_EQ(kv::F_Erro->result(), QDialog::Accepted);
    // The error window is a singleton that is hidden, not destroyed, so its memo can still be read
    // after closing. The constraint name is carried over from the server's text.
    EXPECT_EQ(
        kv::F_Erro->Memo1->toPlainText(),
        QStringLiteral("Registro já cadastrado: já existe um registro com a mesma chave (KAVRO_PCP.PK_LOTE_ENTRADA)."));
}

TEST_F(JanelaErro, SemOTextoDoServidorMostraOErroComoVeio) {
    QString memo, tecnica;
    kvtest::AutoCloser fechador([&](QWidget* w) {
        if (w != kv::F_Erro) return;
        memo = kv::F_Erro->Memo1->toPlainText();
        tecnica = kv::F_Erro->InformacoesTecnicas();
    });
    // Closed after sync(), so the handler is installed but can no longer ask the server. The memo
    // then falls back to the raw text, stack line included, and the technical text adds why the
    // wording is missing.
    conn->close();  // the connection is gone: the wording cannot be asked for
    erroNoHandler(kErroServidor);
    ASSERT_EQ(fechador.count(QStringLiteral("TF_Erro")), 1);
    EXPECT_EQ(memo, kErroServidor);
    EXPECT_TRUE(tecnica.contains(kErroServidor));
    EXPECT_TRUE(tecnica.contains(QStringLiteral("A mensagem para o usuário não pôde ser obtida do servidor: ")));
}

TEST_F(JanelaErro, SegundoErroComAJanelaAbertaEsperaSuaVez) {
    QStringList vistos;
    // Starts at -1, a count the queue cannot have, so a callback that never ran is not taken for
    // an empty queue.
    int pendentesDuranteOPrimeiro = -1;
    kvtest::AutoCloser fechador([&](QWidget* w) {
        if (w != kv::F_Erro) return;
        vistos << kv::F_Erro->MensagemTecnica();
        // The second error is raised just during the first showing. Without this condition each
        // showing would raise another error and the sequence would not end.
        if (vistos.size() == 1) {
            // A timer's handler fails while the first error is on the screen.
            erroNoHandler(QStringLiteral("ORA-20002: Segundo erro."));
            pendentesDuranteOPrimeiro = kv::F_Erro->ErrosPendentes();
        }
    });
    erroNoHandler(QStringLiteral("ORA-20001: Primeiro erro."));
    // The second error waits in the queue instead of opening a window on top of the first.
    EXPECT_EQ(pendentesDuranteOPrimeiro, 1);
    // Both errors have been shown, in order, by the time the outer call returns. The queue is then
    // empty and no plain message box was needed.
    EXPECT_EQ(vistos,
              (QStringList{QStringLiteral("ORA-20001: Primeiro erro."), QStringLiteral("ORA-20002: Segundo erro.")}));
    EXPECT_EQ(kv::F_Erro->ErrosPendentes(), 0);
    EXPECT_EQ(fechador.count(QStringLiteral("QMessageBox")), 0);
}

TEST_F(JanelaErro, ContabilComInconsistenciasMostraAListaEDepoisAEsvazia) {
    pendencia(QStringLiteral("MOV-77"), QStringLiteral("Conta contábil não encontrada para o evento 12"));
    // 300 characters, so the grid has to cut the text at 250.
    pendencia(QStringLiteral("MOV-78"), QString(300, QLatin1Char('x')));
    QString titulo, rodape;
    int linhas = -1;
    QString descricaoLonga;
    bool fechouComEsc = false;
    kvtest::AutoCloser fechador([&](QWidget* w) {
        auto* j = qobject_cast<kv::TF_ProcessarContabilizacaoInconsistencia*>(w);
        if (!j) return;
        titulo = j->windowTitle();
        rodape = j->Rodape->text();
        linhas = j->Modelo->rowCount();
        // Row 1 is the second inconsistency and column 5 holds the description.
        descricaoLonga = j->Modelo->item(1, 5)->text();
        // Escape goes to the grid, which has the keyboard while the list is open, and must still
        // close the window.
        QTest::keyClick(j->Grade, Qt::Key_Escape);
        fechouComEsc = !j->isVisible();
    });
    erroNoHandler(kErroContabil);
    EXPECT_EQ(fechador.count(QStringLiteral("TF_Erro")), 0);
    ASSERT_EQ(fechador.count(QStringLiteral("TF_ProcessarContabilizacaoInconsistencia")), 1);
    EXPECT_EQ(titulo, QStringLiteral("Inconsistências Contábeis"));
    EXPECT_EQ(linhas, 2);
    EXPECT_EQ(rodape, QStringLiteral("Total:2"));
    EXPECT_EQ(descricaoLonga.size(), 250);  // the grid shows the first 250 characters
    EXPECT_TRUE(fechouComEsc);
    // Closing the list clears both the stored and the pending rows, so the next accounting error
    // does not show them again.
    EXPECT_EQ(inconsistencias(), 0);
    EXPECT_EQ(pendentes(), 0);
}

// Two workstations on one plant file: the one that meets the accounting error lists only its own
// inconsistencies, and its clean-up leaves the other's, which that workstation then lists.
class JanelaErroDuasEstacoes : public JanelaErro {
protected:
    QTemporaryDir pasta;
    void SetUp() override {
        // The path must be set before the base SetUp, which opens the plant database. A file in
        // place of a private database lets a second session open the same plant.
        arquivoBanco = pasta.filePath(QStringLiteral("planta.db"));
        JanelaErro::SetUp();
    }
};

TEST_F(JanelaErroDuasEstacoes, CadaSessaoVeELimpaSoAsSuas) {
    auto outra = plantdb::open(arquivoBanco, QStringLiteral("OPERADOR2"));
    // The other station registers and stores its row before this station meets the error, so the
    // row is already in the table when the handler lists and clears.
    outra->execute(QStringLiteral("BEGIN KAVRO_FIS.PKG_INCONSISTENCIA_CONTABIL.registra_inconsistencia(1, 'OP2-1', "
                                  "'NFE', '000456', 'da outra estação'); "
                                  "KAVRO_FIS.PKG_INCONSISTENCIA_CONTABIL.grava_inconsistencia; END;"),
                   {});
    pendencia(QStringLiteral("MOV-77"), QStringLiteral("Conta contábil não encontrada para o evento 12"));
    QStringList chaves;
    kvtest::AutoCloser fechador([&](QWidget* w) {
        auto* j = qobject_cast<kv::TF_ProcessarContabilizacaoInconsistencia*>(w);
        if (!j) return;
        // Column 2 holds the key, which tells the two stations' rows apart.
        for (int i = 0; i < j->Modelo->rowCount(); ++i) chaves << j->Modelo->item(i, 2)->text();
        j->close();
    });
    erroNoHandler(kErroContabil);
    ASSERT_EQ(fechador.count(QStringLiteral("TF_ProcessarContabilizacaoInconsistencia")), 1);
    EXPECT_EQ(chaves, QStringList{QStringLiteral("MOV-77")});
    EXPECT_EQ(inconsistencias(), 0);
    // Asked through the other station's connection: its row must have survived this station's
    // clean-up.
    EXPECT_EQ(
        outra->execute(QStringLiteral("select chave from kavro_fis.inconsistencia_contabilizacao"), {}).rows.size(), 1);
}

TEST_F(JanelaErro, ContabilSemInconsistenciasNaoMostraNada) {
    kvtest::AutoCloser fechador;
    erroNoHandler(kErroContabil);
    // Lets the event loop run for a moment, so a window opened late would still be counted.
    QTest::qWait(50);
    EXPECT_TRUE(fechador.shown().isEmpty());
    EXPECT_EQ(inconsistencias(), 0);
}

TEST_F(JanelaErro, FalhaAoEsvaziarAListaChegaAoChamador) {
    pendencia(QStringLiteral("MOV-79"), QStringLiteral("Centro de custo inativo"));
    // Sent to the engine in its own dialect, hence the double underscore in the table name. The
    // trigger aborts each delete on the stored inconsistencies with an Oracle-style message, so
    // the list can be shown but not cleared.
    engine().queryNative(
        QStringLiteral("CREATE TRIGGER bloqueia_limpeza BEFORE DELETE ON kavro_fis__inconsistencia_contabilizacao "
                       "BEGIN SELECT RAISE(ABORT, 'ORA-00054: resource busy and acquire with NOWAIT specified'); END"));
    kvtest::AutoCloser fechador;
    try {
        // Called directly, not through runGuarded, which would catch the exception before the test
        // could see it.
        kv::F_Erro->Translate(nullptr, rt::Error(kErroContabil));
        ADD_FAILURE() << "the clean-up's failure was swallowed";
    } catch (const std::exception& e) {
        // rt::Error carries its text as a QString; another exception type offers just what(), read
        // here as UTF-8.
        const auto* re = dynamic_cast<const rt::Error*>(&e);
        EXPECT_TRUE((re ? re->message() : QString::fromUtf8(e.what())).contains(QStringLiteral("ORA-00054")));
    }
    // The list was shown before the clean-up failed, and the row is still there afterwards.
    EXPECT_EQ(fechador.count(QStringLiteral("TF_ProcessarContabilizacaoInconsistencia")), 1);
    EXPECT_EQ(inconsistencias(), 1);  // nothing was cleared

    // From a window's handler the failure is not lost either: the plain error box tells both.
    erroNoHandler(kErroContabil);
    ASSERT_EQ(fechador.count(QStringLiteral("QMessageBox")), 1);
    // The list window opens again before the message box, so the box is the last one shown. It
    // must name both the original error and the failed clean-up.
    const QString caixa = fechador.shown().last().text;
    EXPECT_TRUE(caixa.contains(QStringLiteral("CTB_ONLINE")));
    EXPECT_TRUE(caixa.contains(QStringLiteral("ORA-00054")));
}

TEST_F(JanelaErro, RelatorioDasInconsistenciasEOEnterNaGrade) {
    QStringList palavras;
    // Gives termo001 to termo080: 80 words of 8 characters and 79 spaces make 719 characters, well
    // past the grid's 250.
    for (int i = 1; i <= 80; ++i) palavras << QStringLiteral("termo%1").arg(i, 3, 10, QLatin1Char('0'));
    pendencia(QStringLiteral("MOV-80"), palavras.join(QLatin1Char(' ')));  // longer than the grid shows
    pendencia(QStringLiteral("MOV-81"), QStringLiteral("Histórico padrão ausente"));
    // No error handler runs in this test, so the pending rows are stored by hand before the window
    // is built. Its constructor loads them, as the row count right after it shows.
    conn->execute(QStringLiteral("BEGIN KAVRO_FIS.PKG_INCONSISTENCIA_CONTABIL.grava_inconsistencia; END;"), {});
    kv::TF_ProcessarContabilizacaoInconsistencia j;
    ASSERT_EQ(j.Modelo->rowCount(), 2);

    // Enter in the grid walks its columns and wraps to the first.
    j.show();
    j.Grade->setFocus();
    // Starts in column 4: the first Enter moves to 5, the last column, and the second wraps to
    // column 0 of the same row.
    j.Grade->setCurrentIndex(j.Modelo->index(0, 4));
    QTest::keyClick(j.Grade, Qt::Key_Return);
    EXPECT_EQ(j.Grade->currentIndex().column(), 5);
    QTest::keyClick(j.Grade, Qt::Key_Return);
    EXPECT_EQ(j.Grade->currentIndex().column(), 0);
    EXPECT_EQ(j.Grade->currentIndex().row(), 0);

    QTemporaryDir dir;
    const QString arquivo = dir.filePath(QStringLiteral("inconsistencias.pdf"));
    // The return value is the number of pages.
    EXPECT_EQ(kv::ExportarPdf(*j.Relatorio, arquivo), 1);
    QProcess p;
    // Needs the pdftotext program on the path; the dash sends the text to standard output.
    p.start(QStringLiteral("pdftotext"), {arquivo, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString texto = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(texto.contains(QStringLiteral("Relação Inconsistências Contabilização")));
    EXPECT_TRUE(texto.contains(QStringLiteral("Empresa:")));
    EXPECT_TRUE(texto.contains(j.sEmpresaContabil)) << j.sEmpresaContabil.toStdString();
    EXPECT_TRUE(texto.contains(j.sPeriodoContabil)) << j.sPeriodoContabil.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("Kavro - Sistemas Corporativos - RB")));
    EXPECT_TRUE(texto.contains(QStringLiteral("Pag.: 1")));
    EXPECT_TRUE(texto.contains(QStringLiteral("Histórico padrão ausente")));
    // Searching the PDF for each word shows that the report prints the whole description, not the
    // shortened text of the grid.
    for (const QString& w : palavras) EXPECT_TRUE(texto.contains(w)) << w.toStdString();  // the block grows
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} a \\d\\d/\\d\\d/\\d{4}$"))
                    .match(j.sPeriodoContabil)
                    .hasMatch());
}

// A description longer than a page (the column's 4000 characters) continues on the next page: every
// word printed once, above the footer, and the next inconsistency after it.
TEST_F(JanelaErro, DescricaoMaiorQueAPaginaContinuaNaSeguinte) {
    QStringList palavras;
    // Gives p0001 to p0666: 666 words of 5 characters and 665 spaces make 3995, just under the
    // limit of 4000; one more word would make 4001. The fixed width keeps any word from being part
    // of another, which the count below relies on.
    for (int i = 1; i <= 666; ++i) palavras << QStringLiteral("p%1").arg(i, 4, 10, QLatin1Char('0'));
    const QString longa = palavras.join(QLatin1Char(' '));
    ASSERT_LE(longa.size(), 4000);
    pendencia(QStringLiteral("MOV-90"), longa);
    conn->execute(QStringLiteral("BEGIN KAVRO_FIS.PKG_INCONSISTENCIA_CONTABIL.grava_inconsistencia; END;"), {});
    pendencia(QStringLiteral("MOV-91"), QStringLiteral("Histórico padrão ausente"));
    conn->execute(QStringLiteral("BEGIN KAVRO_FIS.PKG_INCONSISTENCIA_CONTABIL.grava_inconsistencia; END;"), {});
    kv::TF_ProcessarContabilizacaoInconsistencia j;
    ASSERT_EQ(j.Modelo->rowCount(), 2);

    QTemporaryDir dir;
    const QString arquivo = dir.filePath(QStringLiteral("inconsistencias.pdf"));
    const int paginas = kv::ExportarPdf(*j.Relatorio, arquivo);
    ASSERT_GE(paginas, 2);
    QStringList textos;  // each page's text, laid out as on the page
    for (int p = 1; p <= paginas; ++p) {
        QProcess pdf;
        // Equal first and last page numbers extract a single page. The layout option keeps the
        // lines in their place on the page, which the footer check needs.
        pdf.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-layout"), QStringLiteral("-f"), QString::number(p), QStringLiteral("-l"),
                   QString::number(p), arquivo, QStringLiteral("-")});
        ASSERT_TRUE(pdf.waitForFinished(30000));
        textos << QString::fromUtf8(pdf.readAllStandardOutput());
    }
    const QString tudo = textos.join(QString());
    // A count of 0 would mean a word lost at the page break, and 2 a word printed on both pages.
    for (const QString& w : palavras) EXPECT_EQ(tudo.count(w), 1) << w.toStdString();
    EXPECT_TRUE(textos.first().contains(palavras.first()));
    EXPECT_FALSE(textos.first().contains(palavras.last()));
    EXPECT_TRUE(textos.last().contains(palavras.last()));
    EXPECT_TRUE(textos.last().contains(QStringLiteral("Histórico padrão ausente")));
    for (int p = 0; p < paginas; ++p) {
        // The words come before the page's footer: nothing is drawn over or below it.
        const QString& t = textos.at(p);
        const int rodape = int(t.indexOf(QStringLiteral("Kavro - Sistemas Corporativos - RB")));
        ASSERT_GE(rodape, 0) << p;
        // The search starts at the footer's position, so a description word found from there on
        // was printed beside or below it.
        EXPECT_FALSE(QRegularExpression(QStringLiteral("\\bp\\d{4}\\b")).match(t, rodape).hasMatch()) << p;
        EXPECT_TRUE(t.contains(QStringLiteral("Pag.: %1").arg(p + 1))) << p;
    }
}

TEST_F(JanelaErro, AbortoSilenciosoNaoChegaAJanela) {
    kvtest::AutoCloser fechador;
    // An Abort takes the same path as the errors above but must end silently. The short wait gives
    // a late window time to appear.
    kv::runGuarded(nullptr, [] { throw rt::Abort(); });
    QTest::qWait(30);
    EXPECT_TRUE(fechador.shown().isEmpty());
}

}  // namespace
