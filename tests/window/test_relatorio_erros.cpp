// The error-code report as the operator gets it: the table's rows as stored, the report written to PDF
// and read back as text, and the preview's paging and zoom driven from its page field.
#include "../module/autocloser.h"
#include "../module/module_fixture.h"

#include <runtime/errors.h>
#include <window/U_Preview.h>
#include <window/relatorio_erros.h>

#include <gtest/gtest.h>
#include <QGraphicsView>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

namespace {

// Keeps the error-table query open for each test that reads the stored rows, prints the report or
// shows the preview. SetUp runs the base fixture first and then opens the query; TearDown closes
// it before the base fixture is torn down. Reports are built on this one query object, so a test
// that changes its SQL changes what its report reads. The two ImpressaoRelatorio suites work on
// plain numbers and do without it.
class RelatorioErros : public kvtest::ModuleFixture {
protected:
    void SetUp() override {
        ModuleFixture::SetUp();
        sync();
        dados.setSql(kv::SqlListaErros());
        dados.open();
    }
    void TearDown() override {
        dados.close();
        ModuleFixture::TearDown();
    }
    db::Query dados{QStringLiteral("Data_Base")};

    // The PDF's text as pdftotext reads it (poppler-utils, from scripts/setup.sh).
    static QString textoPdf(const QString& arquivo) {
        // ADD_FAILURE is used because an ASSERT macro cannot leave a function that returns a
        // value. The empty text then stops the caller that asserts on it.
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
            ADD_FAILURE() << "pdftotext is missing: install poppler-utils (scripts/setup.sh)";
            return {};
        }
        QProcess p;
        // -layout keeps the columns of a table row on one text line, which the scan for codes
        // relies on; the final "-" sends the text to standard output instead of a file.
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), arquivo, QStringLiteral("-")});
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput());
    }
};

TEST_F(RelatorioErros, TabelaTemAs30LinhasComoGuardadas) {
    ASSERT_EQ(dados.recordCount(), 30);
    QStringList codigos;
    for (dados.first(); !dados.eof(); dados.next()) codigos << dados.fieldByName(QStringLiteral("CODIGO")).asString();
    QStringList esperados;
    // Pads to four digits, so 1 gives ERROR_0001. These 22 codes and the 8 from 9992 to 9999 make
    // up the 30 rows.
    for (int i = 1; i <= 22; ++i) esperados << QStringLiteral("ERROR_%1").arg(i, 4, 10, QLatin1Char('0'));
    for (int i = 9992; i <= 9999; ++i) esperados << QStringLiteral("ERROR_%1").arg(i);
    EXPECT_EQ(codigos, esperados);

    // linha counts rows from 1, while moveTo takes an offset from 0. Row 24 is therefore offset
    // 23, which holds ERROR_9993, the second code after the jump from 0022 to 9992. Its empty
    // strings check that the labels read back as empty text.
    const struct {
        int linha;
        const char *descricao, *label1, *label2;
    } amostras[] = {
        {1, "Não leitura de pré-etiqueta na balança", "CB1_Balanza = 0000000000000000000000 Peso = 12345g",
         "0000000000000000000000%12345g"},
        {6, "Código sem ordem de produção", "CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 12345g",
         "CCCCCCCCCSSSSSSSSSSTPP"},
        {10, "ERROR_0010: Não leitura de quantidade de peças", "CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 12345g",
         "CCCCCCCCCSSSSSSSSSST00%12345g"},
        {24, "Erro ao montar estrutura de leitura: Quantidade de tag's divergente", "", ""},
    };
    for (const auto& a : amostras) {
        dados.moveTo(a.linha - 1);
        EXPECT_EQ(dados.fieldByName(QStringLiteral("DESCRICAO")).asString(), QString::fromUtf8(a.descricao));
        EXPECT_EQ(dados.fieldByName(QStringLiteral("LABEL1")).asString(), QString::fromUtf8(a.label1));
        EXPECT_EQ(dados.fieldByName(QStringLiteral("LABEL2")).asString(), QString::fromUtf8(a.label2));
    }
}

TEST_F(RelatorioErros, PdfListaOsCodigosEmOrdemComPaginaDePaginas) {
    kv::TRelatorioListaErros relatorio(dados);
    int antes = 0;
    // Counts calls to show that the hook runs once for the whole export, not once for each page.
    relatorio.BeforePrint = [&] { ++antes; };
    QTemporaryDir dir;
    const QString arquivo = dir.filePath(QStringLiteral("erros.pdf"));
    kv::ExportarPdf(relatorio, arquivo);
    EXPECT_EQ(antes, 1);
    const QString texto = textoPdf(arquivo);
    ASSERT_FALSE(texto.isEmpty());

    // Every code once, in the table's order: ERROR_9992 right after ERROR_0022.
    QStringList vistos;
    const QRegularExpression codigo(QStringLiteral("\\bERROR_\\d{4}\\b"));
    for (const QString& linha : texto.split(QLatin1Char('\n'))) {
        const auto m = codigo.match(linha.trimmed());
        // Only a code at the start of the trimmed line counts as a row. Row 10 is special because
        // its description repeats "ERROR_0010: "; that line is refused here and added once by the
        // branch below, so the code is not lost or counted twice.
        if (m.hasMatch() && m.capturedStart() == 0 && !linha.contains(QStringLiteral("ERROR_0010: ")))
            vistos << m.captured();
        else if (linha.contains(QStringLiteral("ERROR_0010")))
            vistos << QStringLiteral("ERROR_0010");
    }
    ASSERT_EQ(vistos.size(), 30) << texto.toStdString();
    // indexOf gives -1 for a missing code, but the two codes must also be neighbours: with 0022 at
    // index 21, 9992 has to be at index 22.
    EXPECT_EQ(vistos.indexOf(QStringLiteral("ERROR_9992")), vistos.indexOf(QStringLiteral("ERROR_0022")) + 1);
    EXPECT_EQ(vistos.first(), QStringLiteral("ERROR_0001"));
    EXPECT_EQ(vistos.last(), QStringLiteral("ERROR_9999"));

    // A form feed closes a page in the extracted text. "a\fb\f" counts 2; "a\fb" has one form feed
    // plus an unclosed last page, again 2.
    const int paginas = int(texto.count(QLatin1Char('\f'))) + (texto.endsWith(QLatin1Char('\f')) ? 0 : 1);
    ASSERT_GE(paginas, 2);
    for (int p = 1; p <= paginas; ++p)
        EXPECT_TRUE(texto.contains(QStringLiteral("Página %1 de %2").arg(p).arg(paginas))) << p;
    // The title and the company line must come once per page, so their totals equal the page
    // count.
    EXPECT_EQ(texto.count(QStringLiteral("Tabela de Erros do PLC / ERP")), paginas);
    EXPECT_EQ(texto.count(QStringLiteral("Valqenor - Sistemas Coperativos")), paginas);
    EXPECT_TRUE(texto.contains(QStringLiteral("Código DataMatrix")));
    EXPECT_TRUE(texto.contains(QStringLiteral("CCCCCCCCCSSSSSSSSSST00%12345g")));
}

// What a print outputs: the pages asked for, then the copies, collated or page by page.
TEST(ImpressaoRelatorio, SequenciaDasPaginas) {
    using I = QVector<QPair<int, int>>;
    // Intervals are 1-based and include both ends, while the result holds 0-based page indexes.
    // With 3 pages, {1,1} and {3,9} give 0 and 2, as the second interval is cut at the last page.
    // Zero copies prints as one, and an interval wholly past the end gives an empty list.
    struct Caso {
        int total;
        I intervalos;
        int copias;
        bool agrupar;
        QVector<int> esperado;
    } casos[] = {
        {3, {}, 1, true, {0, 1, 2}},
        {3, {{2, 3}}, 1, true, {1, 2}},
        {3, {{1, 1}, {3, 9}}, 1, true, {0, 2}},
        {3, {{2, 3}}, 2, true, {1, 2, 1, 2}},
        {3, {{2, 3}}, 2, false, {1, 1, 2, 2}},
        {3, {}, 0, true, {0, 1, 2}},
        {3, {{4, 9}}, 2, true, {}},
        {0, {}, 1, true, {}},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(kv::SequenciaDePaginas(c.total, c.intervalos, c.copias, c.agrupar), c.esperado)
            << c.total << " " << c.copias << " " << c.agrupar;
}

// Bands of text lines cut into pages of 10 mm (each band with 1 mm of its own).
TEST(ImpressaoRelatorio, BandaMaisAltaQueAPaginaContinuaNaSeguinte) {
    using P = kv::TPaginaRelatorio::TPedacoBanda;
    struct Caso {
        const char* nome;
        QVector<QVector<double>> linhas;
        QVector<P> esperado;
    } casos[] = {
        {"cabem", {{3, 3}, {2}}, {{0, 0, 0, 2, 7}, {0, 1, 0, 1, 3}}},
        {"a que não cabe no resto vai inteira para a próxima", {{3, 3}, {3, 3}}, {{0, 0, 0, 2, 7}, {1, 1, 0, 2, 7}}},
        {"mais alta que a página: enche o resto e continua",
         {{4}, {3, 3, 3, 3, 3, 3, 3}},
         {{0, 0, 0, 1, 5}, {0, 1, 0, 1, 4}, {1, 1, 1, 4, 10}, {2, 1, 4, 7, 10}}},
        {"uma linha mais alta que a página: uma página só para ela",
         {{2}, {12}, {2}},
         {{0, 0, 0, 1, 3}, {1, 1, 0, 1, 13}, {2, 2, 0, 1, 3}}},
        {"banda sem linhas", {{}, {}}, {{0, 0, 0, 0, 1}, {0, 1, 0, 0, 1}}},
    };
    for (const Caso& c : casos) EXPECT_EQ(kv::TPaginaRelatorio::PaginarLinhas(c.linhas, 1, 10), c.esperado) << c.nome;
}

// A print to a file from the print settings the print dialog leaves on the printer.
TEST_F(RelatorioErros, ImpressaoRespeitaIntervaloCopiasEAgrupamento) {
    kv::TRelatorioListaErros relatorio(dados);
    QTemporaryDir dir;
    // Prints with a fresh printer and returns the page footers in print order as "page/total".
    // atual is the 1-based page that the CurrentPage range refers to.
    const auto paginasImpressas = [&](const std::function<void(QPrinter&)>& ajustar, int atual = 1) {
        QPrinter impressora(QPrinter::HighResolution);
        impressora.setOutputFormat(QPrinter::PdfFormat);
        const QString arquivo = dir.filePath(QStringLiteral("impressao.pdf"));
        // Every call reuses the same file name, so the old file goes first; otherwise a print that
        // wrote nothing would be judged by the previous one's pages.
        QFile::remove(arquivo);
        impressora.setOutputFileName(arquivo);
        ajustar(impressora);
        const int copias = impressora.copyCount();
        kv::ImprimirRelatorio(relatorio, impressora, atual);
        EXPECT_EQ(impressora.copyCount(), copias);  // the dialog shows what the operator chose
        QStringList paginas;
        for (const QString& p : textoPdf(arquivo).split(QLatin1Char('\f'), Qt::SkipEmptyParts)) {
            const auto m = QRegularExpression(QStringLiteral("Página (\\d+) de (\\d+)")).match(p);
            if (m.hasMatch()) paginas << m.captured(1) + QLatin1Char('/') + m.captured(2);
        }
        return paginas;
    };
    const QStringList todas = paginasImpressas([](QPrinter&) {});
    ASSERT_GE(todas.size(), 2);
    // The total in the footer stays that of the whole report even when a single page is printed,
    // so page 2 alone still reads "2/n".
    const QString n = QString::number(todas.size());
    const QString p1 = QStringLiteral("1/") + n, p2 = QStringLiteral("2/") + n;
    EXPECT_EQ(todas.first(), p1);

    EXPECT_EQ(paginasImpressas([](QPrinter& i) {
                  i.setPrintRange(QPrinter::PageRange);
                  i.setFromTo(2, 2);
              }),
              QStringList{p2});
    EXPECT_EQ(paginasImpressas([](QPrinter& i) {
                  i.setPrintRange(QPrinter::PageRange);
                  i.setFromTo(1, 2);
                  i.setCopyCount(2);
                  i.setCollateCopies(true);
              }),
              (QStringList{p1, p2, p1, p2}));
    EXPECT_EQ(paginasImpressas([](QPrinter& i) {
                  i.setPrintRange(QPrinter::PageRange);
                  i.setFromTo(1, 2);
                  i.setCopyCount(2);
                  i.setCollateCopies(false);
              }),
              (QStringList{p1, p1, p2, p2}));
    EXPECT_EQ(paginasImpressas([](QPrinter& i) { i.setPrintRange(QPrinter::CurrentPage); }, 2), QStringList{p2});

    // Pages the report does not have: told, and nothing printed.
    QPrinter impressora(QPrinter::HighResolution);
    impressora.setOutputFormat(QPrinter::PdfFormat);
    impressora.setOutputFileName(dir.filePath(QStringLiteral("nada.pdf")));
    impressora.setPrintRange(QPrinter::PageRange);
    // The range starts one page past the end, the smallest start that leaves no page to print.
    impressora.setFromTo(todas.size() + 1, todas.size() + 2);
    // Caught by hand because the message is compared too, with both ends of the range and the real
    // page count in it.
    try {
        kv::ImprimirRelatorio(relatorio, impressora);
        ADD_FAILURE() << "a range without pages was printed";
    } catch (const rt::Error& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Nenhuma das páginas pedidas (%1-%2) existe no relatório, que tem %3 página(s).")
                      .arg(todas.size() + 1)
                      .arg(todas.size() + 2)
                      .arg(todas.size()));
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("nada.pdf"))));
    // The preview draws every page again once the print is over.
    EXPECT_TRUE(relatorio.Selecao.intervalos.isEmpty());
}

TEST_F(RelatorioErros, PdfQueNaoPodeSerGravadoDizOMotivoENaoDeixaArquivo) {
    kv::TRelatorioListaErros relatorio(dados);
    QTemporaryDir dir;
    // The parent folders are never created, so the file cannot be opened for writing.
    const QString arquivo = dir.filePath(QStringLiteral("nao/existe/erros.pdf"));
    EXPECT_THROW(kv::ExportarPdf(relatorio, arquivo), rt::Error);
    EXPECT_FALSE(QFile::exists(arquivo));
}

// Drives the preview while it is shown (a modal window), then closes it.
void comPreview(kv::TRelatorio& relatorio, const std::function<void(kv::TF_Preview*)>& f) {
    kvtest::AutoCloser fechador([&](QWidget* w) {
        if (auto* p = qobject_cast<kv::TF_Preview*>(w)) f(p);
    });
    kv::TF_Preview preview;
    preview.Execute(relatorio);
    EXPECT_EQ(fechador.count(QStringLiteral("TF_Preview")), 1);
}

// Sends the key straight to the page field, whichever widget has the focus.
void tecla(kv::TF_Preview* p, int key, Qt::KeyboardModifiers mod = Qt::NoModifier) {
    QTest::keyClick(p->NumEdit1, Qt::Key(key), mod);
}

struct CasoZoom {
    const char* nome;
    int item;  // of the zoom list
};
// RelatorioErros is already a gtest fixture, so only the parameter interface is added to it.
class PreviewZoom : public RelatorioErros, public ::testing::WithParamInterface<CasoZoom> {};

TEST_P(PreviewZoom, PageDownPercorreCadaPaginaEPageUpVolta) {
    kv::TRelatorioListaErros relatorio(dados);
    comPreview(relatorio, [&](kv::TF_Preview* p) {
        const int total = p->TotalPaginas();
        ASSERT_GE(total, 2);
        p->AdrockComboBox1->setCurrentIndex(GetParam().item);
        // The change handler is called explicitly after setting the index, so the zoom is applied
        // whether or not a change made from code reaches it.
        p->AdrockComboBox1Change();
        tecla(p, Qt::Key_Home, Qt::ControlModifier);
        tecla(p, Qt::Key_Home);
        ASSERT_EQ(p->PaginaAtual(), 1);
        QList<int> caminho{1};
        // A page taller than the view needs several key presses, so a page is noted only when it
        // changes: 1, 1, 2 becomes 1, 2, while a skipped page would leave a gap. The loop ends
        // once the last page's bottom is in view; 500 steps stop it if scrolling gets stuck.
        for (int i = 0;
             i < 500 && !(p->PaginaAtual() == total && p->RetanguloPagina(total).bottom() <= p->AreaVisivel().bottom());
             ++i) {
            tecla(p, Qt::Key_PageDown);
            if (p->PaginaAtual() != caminho.last()) caminho << p->PaginaAtual();
        }
        QList<int> todas;
        for (int i = 1; i <= total; ++i) todas << i;
        EXPECT_EQ(caminho, todas);
        EXPECT_EQ(p->NumEdit1->Value(), total);  // the field follows the page shown
        // arg replaces both %1 markers with the same number, as the current page is the last one.
        EXPECT_EQ(p->L_Status->text(), QStringLiteral("Página %1 de %1").arg(total));

        QList<int> volta{total};
        // The way back ends when the top of page 1 is in view, not as soon as page 1 becomes the
        // current page.
        for (int i = 0; i < 500 && !(p->PaginaAtual() == 1 && p->RetanguloPagina(1).top() >= p->AreaVisivel().top());
             ++i) {
            tecla(p, Qt::Key_PageUp);
            if (p->PaginaAtual() != volta.last()) volta << p->PaginaAtual();
        }
        std::reverse(todas.begin(), todas.end());
        EXPECT_EQ(volta, todas);
    });
}

// The names become test name suffixes, so they must be unique and free of spaces and punctuation.
// The numbers are positions in the zoom list and must follow its order.
INSTANTIATE_TEST_SUITE_P(Zoom, PreviewZoom,
                         ::testing::Values(CasoZoom{"LarguraDaPagina", 0}, CasoZoom{"PaginaInteira", 1},
                                           CasoZoom{"Zoom150", 8}, CasoZoom{"Zoom50", 5}),
                         [](const ::testing::TestParamInfo<CasoZoom>& i) { return std::string(i.param.nome); });

TEST_F(RelatorioErros, PreviewZoomPaginaEAtalhos) {
    kv::TRelatorioListaErros relatorio(dados);
    comPreview(relatorio, [&](kv::TF_Preview* p) {
        EXPECT_EQ(p->windowTitle(), QStringLiteral("Visualização"));
        EXPECT_EQ(p->AdrockComboBox1->count(), 9);
        EXPECT_EQ(p->AdrockComboBox1->currentText(), QStringLiteral("Largura da Página"));
        EXPECT_EQ(p->ppViewer1->zoomMode(), QPrintPreviewWidget::FitToWidth);
        const int total = p->TotalPaginas();

        // 150 %, then the page width again.
        p->AdrockComboBox1->setCurrentIndex(8);
        p->AdrockComboBox1Change();
        EXPECT_EQ(p->ppViewer1->zoomMode(), QPrintPreviewWidget::CustomZoom);
        EXPECT_DOUBLE_EQ(p->ppViewer1->zoomFactor(), 1.5);
        const int largura150 = p->RetanguloPagina(1).width();
        p->AdrockComboBox1->setCurrentIndex(0);
        p->AdrockComboBox1Change();
        EXPECT_EQ(p->ppViewer1->zoomMode(), QPrintPreviewWidget::FitToWidth);
        EXPECT_NE(p->RetanguloPagina(1).width(), largura150);
        // The paper fills the width but for the viewer's shadow border around it.
        EXPECT_GT(p->RetanguloPagina(1).width(), p->AreaVisivel().width() * 85 / 100);
        // In a view 1000 pixels wide, the paper must be wider than 850 and no wider than 1000.
        EXPECT_LE(p->RetanguloPagina(1).width(), p->AreaVisivel().width());

        // The page field: Ctrl+End, Ctrl+Home, a typed page, a page beyond the last.
        tecla(p, Qt::Key_End, Qt::ControlModifier);
        EXPECT_EQ(p->PaginaAtual(), total);
        EXPECT_EQ(p->NumEdit1->Value(), total);
        tecla(p, Qt::Key_Home, Qt::ControlModifier);
        EXPECT_EQ(p->PaginaAtual(), 1);
        // Selecting first makes the typed digits replace the field's content; otherwise they could
        // join the 1 already there.
        p->NumEdit1->selectAll();
        QTest::keyClicks(p->NumEdit1, QString::number(total));
        tecla(p, Qt::Key_Return);
        EXPECT_EQ(p->PaginaAtual(), total);
        p->NumEdit1->selectAll();
        // 99 stands for a page beyond the end, which holds only while the report has fewer pages
        // than that.
        QTest::keyClicks(p->NumEdit1, QStringLiteral("99"));
        tecla(p, Qt::Key_Return);
        EXPECT_EQ(p->PaginaAtual(), total);
        EXPECT_EQ(p->NumEdit1->text(), QString::number(total));  // rewritten with the page shown

        // The buttons.
        p->SpeedButton3->click();
        EXPECT_EQ(p->PaginaAtual(), 1);
        p->SpeedButton5->click();
        EXPECT_EQ(p->PaginaAtual(), 2);
        p->SpeedButton4->click();
        EXPECT_EQ(p->PaginaAtual(), 1);
        p->SpeedButton6->click();
        EXPECT_EQ(p->PaginaAtual(), total);

        // The context menu's short cuts.
        QStringList atalhos;
        // Separators carry no command and are skipped. toString uses its portable form by default,
        // so the expected key names do not depend on the system language.
        for (auto* a : p->PopupMenu1->actions())
            if (!a->isSeparator()) atalhos << a->text() + QLatin1Char('=') + a->shortcut().toString();
        EXPECT_EQ(atalhos, (QStringList{QStringLiteral("Imprime=Ctrl+P"), QStringLiteral("Ir para página ...=Ctrl+G"),
                                        QStringLiteral("Zoom=Ctrl+Z"), QStringLiteral("Sair=Esc")}));

        // Ctrl+Z in the page field is the menu's "Zoom", not the field's undo; Ctrl+G comes back.
        p->activateWindow();
        // Focus and window shortcuts work only in the active window, so a window that was not
        // activated is reported by itself instead of as failed focus checks.
        if (QTest::qWaitForWindowActive(p)) {
            p->NumEdit1->setFocus();
            QTest::keyClick(p->NumEdit1, Qt::Key_Z, Qt::ControlModifier);
            EXPECT_TRUE(p->AdrockComboBox1->hasFocus());
            QTest::keyClick(p->AdrockComboBox1, Qt::Key_G, Qt::ControlModifier);
            EXPECT_TRUE(p->NumEdit1->hasFocus());
        } else {
            ADD_FAILURE() << "the preview did not become the active window";
        }

        // Exportar PDF writes what the viewer shows.
        QTemporaryDir dir;
        const QString arquivo = dir.filePath(QStringLiteral("preview.pdf"));
        p->ExportarPdf(arquivo);
        // QFileInfo gives size 0 for a file that does not exist, so this also fails when nothing
        // was written.
        EXPECT_GT(QFileInfo(arquivo).size(), 1000);
    });
}

TEST_F(RelatorioErros, FalhaAoGerarFechaOPreviewEChegaAoChamador) {
    // SetUp left the query open on the valid SQL, so it is closed before the text is replaced.
    dados.close();
    dados.setSql(QStringLiteral("select codigo from kavro.tabela_que_nao_existe"));
    kv::TRelatorioListaErros relatorio(dados);
    kv::TF_Preview preview;
    // The report is built outside the macro, so the error has to come out of Execute itself. No
    // AutoCloser runs here: a preview that stayed open would block the test.
    EXPECT_THROW(preview.Execute(relatorio), std::exception);
    EXPECT_FALSE(preview.isVisible());
}

}  // namespace
