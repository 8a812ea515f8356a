/*
 * Lists the rows of KAVRO_FIS.INCONSISTENCIA_CONTABILIZACAO in a read-only grid and draws the same
 * rows as a paged report. One query, Q_Inconsistencia, feeds both: the grid keeps copies of its
 * texts in Modelo, while the report holds a reference and moves the query's cursor itself. The
 * constructor builds the widgets, the SQL and the report before FormCreate opens the query and
 * fills the grid. On printing, Desenhar calls BeforePrint for the header texts, copies the rows,
 * measures and paginates them, and only then starts to paint.
 */
#include "U_ProcessarContabilizacaoInconsistencia.h"

#include "application.h"
#include "database_utilities.h"

#include <runtime/datetime.h>
#include <runtime/errors.h>
#include <runtime/formatsettings.h>
#include <runtime/numbers.h>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QPagedPaintDevice>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStyle>
#include <QTextLayout>
#include <memory>
#include <vector>

namespace kv {

namespace {

struct Coluna {
    const char* titulo;
    const char* campo;
};
// The order here is the order of the grid's columns, and the constructor counts on exactly six
// entries. DESCRICAO is the shortened alias made in the SELECT, whereas the report reads the full
// DESCRICAO_ERRO.
const Coluna kColunas[] = {{"Empresa", "CODIGO_EMPRESA"}, {"Data", "DATA"},           {"Chave", "CHAVE"},
                           {"Espécie", "ESPECIE"},        {"Documento", "DOCUMENTO"}, {"Descrição", "DESCRICAO"}};

QString textoCampo(const db::Field& f) {
    // Tested before the type, so a null date gives an empty cell and not a formatted zero date.
    if (f.isNull()) return QString();
    if (f.dataType() == db::FieldType::DateTime)
        return rt::formatDateTime(rt::formatSettings().shortDateFormat, f.asDateTime());
    return f.asString();
}

}  // namespace

TF_ProcessarContabilizacaoInconsistencia::TF_ProcessarContabilizacaoInconsistencia(QWidget* parent)
    : TF_Single_Form5(parent) {
    setObjectName(QStringLiteral("F_ProcessarContabilizacaoInconsistencia"));
    setWindowTitle(QStringLiteral("Inconsistências Contábeis"));
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    resize(885, 560);
    B_Imprime = AdicionarBotao("B_Imprime", QStringLiteral("&Imprime"), QStringLiteral("Imprimir o relatório"),
                               style()->standardIcon(QStyle::SP_FileDialogContentsView));
    // "Sair" stays the last button.
    layoutToolBar()->removeWidget(B_Sair);
    // The count is read after the removal: with four items left, the button goes to index 3, ahead
    // of the last item, which keeps its place at the end of the bar.
    layoutToolBar()->insertWidget(layoutToolBar()->count() - 1, B_Sair);

    Modelo = new QStandardItemModel(0, 6, this);
    for (int c = 0; c < 6; ++c) {
        auto* h = new QStandardItem(QString::fromUtf8(kColunas[c].titulo));
        h->setTextAlignment(Qt::AlignCenter);
        Modelo->setHorizontalHeaderItem(c, h);
    }
    Grade = new QTableView(this);
    Grade->setObjectName(QStringLiteral("Grade"));
    Grade->setModel(Modelo);
    Grade->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grade->setSelectionBehavior(QAbstractItemView::SelectItems);
    Grade->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    Grade->horizontalHeader()->setStretchLastSection(true);
    Grade->verticalHeader()->hide();
    layoutConteudo()->addWidget(Grade, 1);
    Rodape = new QLabel(this);
    Rodape->setObjectName(QStringLiteral("Rodape"));
    Rodape->setContentsMargins(6, 2, 6, 2);
    layoutConteudo()->addWidget(Rodape);

    // I.* brings the full DESCRICAO_ERRO for the report, while the 250-character alias keeps the
    // grid's rows short.
    Q_Inconsistencia.addSql(QStringLiteral("SELECT I.*, SUBSTR(I.DESCRICAO_ERRO, 1, 250) DESCRICAO"));
    Q_Inconsistencia.addSql(QStringLiteral("  FROM KAVRO_FIS.INCONSISTENCIA_CONTABILIZACAO I"));
    Q_Inconsistencia.addSql(QStringLiteral(" ORDER BY I.DATA, I.ESPECIE"));
    // The report stores a reference to the query. Members are destroyed in reverse order of
    // declaration, so Relatorio goes before Q_Inconsistencia and the reference stays valid for its
    // whole life.
    Relatorio = std::make_unique<TRelatorioInconsistencias>(Q_Inconsistencia);
    Relatorio->BeforePrint = [this] { RelatorioBeforePrint(); };
    connect(B_Imprime, &QToolButton::clicked, this, guarded(this, [this] { B_ImprimeClick(); }));
    // Must come last, since it fills Modelo, Grade and Rodape and runs the SQL set above. An error
    // while opening the query leaves through the constructor, so no window results.
    FormCreate();
}

// Defined here, where TRelatorioInconsistencias is a complete type, because the unique_ptr has to
// delete it; at the form's own declaration that class is only announced.
TF_ProcessarContabilizacaoInconsistencia::~TF_ProcessarContabilizacaoInconsistencia() = default;

void TF_ProcessarContabilizacaoInconsistencia::FormCreate() {
    sEmpresaContabil = NomeEmpresa(EmpresaAtual().toFloat());
    const QString hoje = rt::formatDateTime(rt::formatSettings().shortDateFormat, DataServidor());
    // The same date stands on both sides, so the period is the server's current day, fixed when
    // the window is created.
    sPeriodoContabil = hoje + QStringLiteral(" a ") + hoje;
    Q_Inconsistencia.open();
    CarregarGrade();
}

void TF_ProcessarContabilizacaoInconsistencia::CarregarGrade() {
    // Removes the rows but keeps the header items, which clear() would delete too. If the query is
    // closed, the grid stays empty and the total shows 0.
    Modelo->removeRows(0, Modelo->rowCount());
    if (Q_Inconsistencia.active()) {
        for (Q_Inconsistencia.first(); !Q_Inconsistencia.eof(); Q_Inconsistencia.next()) {
            QList<QStandardItem*> linha;
            for (const auto& c : kColunas)
                linha << new QStandardItem(textoCampo(Q_Inconsistencia.fieldByName(QString::fromLatin1(c.campo))));
            Modelo->appendRow(linha);
        }
        // Leaves the cursor on the first row again, as the loop ended past the last one.
        Q_Inconsistencia.first();
    }
    Rodape->setText(QStringLiteral("Total:") + rt::formatFloat(QStringLiteral("#,##0"), Modelo->rowCount()));
    Grade->resizeColumnsToContents();
}

void TF_ProcessarContabilizacaoInconsistencia::showEvent(QShowEvent* e) {
    TF_Single_Form5::showEvent(e);
    Grade->setFocus();
}

// Called through BeforePrint at the start of each Desenhar, so the report takes the header texts
// the form holds at that moment.
void TF_ProcessarContabilizacaoInconsistencia::RelatorioBeforePrint() {
    Relatorio->pplbEmpresa = sEmpresaContabil;
    Relatorio->pplbPeriodo = sPeriodoContabil;
}

void TF_ProcessarContabilizacaoInconsistencia::B_ImprimeClick() {
    // Straight to the workstation's default printer, without a preview.
    if (QPrinterInfo::defaultPrinter().isNull())
        throw rt::Error(QStringLiteral("Nenhuma impressora padrão definida nesta estação."));
    // The high resolution does not change the layout, because Desenhar works in millimetres and
    // converts to the device's pixels.
    QPrinter impressora(QPrinterInfo::defaultPrinter(), QPrinter::HighResolution);
    ImprimirRelatorio(*Relatorio, impressora);
}

QPageLayout TRelatorioInconsistencias::Pagina() const {
    // Leaves 210 - 2 x 6.35 = 197.3 mm across and 297 - 6.35 - 19.05 = 271.6 mm down for the
    // drawing.
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(6.35, 6.35, 6.35, 19.05),
                       QPageLayout::Millimeter);
}

// Works in two passes, measuring and then drawing. Returns the page count of the whole report,
// even when the output takes only some of its pages.
int TRelatorioInconsistencias::Desenhar(QPagedPaintDevice& dispositivo) {
    if (BeforePrint) BeforePrint();
    if (!dados_.active()) dados_.open();
    struct Linha {
        QString empresa, data, chave, especie, documento, descricao;
    };
    // The rows are copied out so that both passes can reach them by index without moving the
    // query's cursor again.
    QVector<Linha> linhas;
    for (dados_.first(); !dados_.eof(); dados_.next())
        linhas.push_back({textoCampo(dados_.fieldByName(QStringLiteral("CODIGO_EMPRESA"))),
                          textoCampo(dados_.fieldByName(QStringLiteral("DATA"))),
                          textoCampo(dados_.fieldByName(QStringLiteral("CHAVE"))),
                          textoCampo(dados_.fieldByName(QStringLiteral("ESPECIE"))),
                          textoCampo(dados_.fieldByName(QStringLiteral("DOCUMENTO"))),
                          textoCampo(dados_.fieldByName(QStringLiteral("DESCRICAO_ERRO")))});
    dados_.first();

    // Fonts are measured on the device before anything is drawn: the pages are known first, and a print
    // that asks for none of them starts no job.
    QPainter pintor;
    TPaginaRelatorio pg(dispositivo, pintor);
    const QFont fTitulo = FonteRelatorio(QStringLiteral("Arial"), 14, true);
    const QFont fRotulo = FonteRelatorio(QStringLiteral("Arial"), 9, false, true);
    const QFont fTexto = FonteRelatorio(QStringLiteral("Arial"), 9);
    const QFont fNegrito = FonteRelatorio(QStringLiteral("Arial"), 9, true);
    const double W = pg.largura();
    // Columns: company, date, key, kind, document, then the description to the right edge.
    const double x[6] = {0, 18, 40, 80, 98, 130};
    // With 197.3 mm of width the description gets 67.3 mm.
    const double wDescricao = W - x[5];
    // The header's last rule lies at 27 mm, so rows begin at 28. On a page 271.6 mm high, taking
    // off 28 and 8 leaves 235.6 mm for rows.
    const double cabecalho = 28, rodape = 8, folga = 1;

    // The description is laid out in lines once, for measuring and drawing alike: a description taller
    // than what is left of a page continues on the next, cut between lines.
    const double mmPorPx = 25.4 / dispositivo.logicalDpiY();
    QTextOption opcao(Qt::AlignLeft);
    // A long run without blanks is broken inside the word, where wrapping at words alone would let
    // it pass the right edge.
    opcao.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    std::vector<std::unique_ptr<QTextLayout>> textos;
    QVector<QVector<double>> alturasLinhas;
    for (const auto& l : linhas) {
        // The font is tied to the output device, so the line breaks found here are the ones that
        // get printed.
        auto t = std::make_unique<QTextLayout>(l.descricao, QFont(fTexto, &dispositivo), &dispositivo);
        t->setTextOption(opcao);
        QVector<double> alturas;
        double y = 0;
        t->beginLayout();
        // createLine returns an invalid line once the text is used up. Each line needs its width
        // before its height can be read; y adds up in pixels, while alturas holds millimetres for
        // the pagination.
        for (QTextLine linha = t->createLine(); linha.isValid(); linha = t->createLine()) {
            linha.setLineWidth(pg.px(wDescricao));
            linha.setPosition(QPointF(0, y));
            y += linha.height();
            alturas << linha.height() * mmPorPx;
        }
        t->endLayout();
        // Every row keeps at least one height, so its other columns get their space even if the
        // layout produced no line.
        if (alturas.isEmpty()) alturas << QFontMetricsF(fTexto, &dispositivo).height() * mmPorPx;
        alturasLinhas << alturas;
        // linhas, alturasLinhas and textos run in parallel, and pedaco.banda indexes them below; a
        // row skipped in one would pair texts with the wrong descriptions.
        textos.push_back(std::move(t));
    }
    const QVector<TPaginaRelatorio::TPedacoBanda> pedacos =
        TPaginaRelatorio::PaginarLinhas(alturasLinhas, 2 * folga, pg.alturaPagina() - cabecalho - rodape);
    // Page indexes start at 0, so a last piece on page 2 means three pages. Without rows there is
    // still one page, with header and footer only.
    const int paginas = pedacos.isEmpty() ? 1 : pedacos.last().pagina + 1;
    // Read once, so that all pages carry the same time.
    const QString emissao = rt::formatDateTime(QStringLiteral("dd/mm/yyyy hh:nn:ss"), rt::now());
    static const char* const kTitulos[] = {"Empresa", "Data", "Chave", "Espécie", "Documento", "Descrição"};
    const QVector<int> saida = PaginasDaSaida(paginas);
    if (!pintor.begin(&dispositivo))
        throw rt::Error(QStringLiteral("Não foi possível iniciar a impressão do relatório."));

    for (int k = 0; k < saida.size(); ++k) {
        // Asked for only between pages, which avoids a blank sheet at the start or the end.
        if (k > 0) dispositivo.newPage();
        // p is the page's index in the whole report and k only its place in this output: for an
        // output of pages 1 and 2, the footers read 2 and 3.
        const int p = saida[k];
        pg.texto(0, 0, W, 8, fTitulo, Qt::AlignRight | Qt::AlignVCenter, Titulo());
        pg.linha(0, 9, W, 9);
        pg.texto(0, 10, 18, 5, fRotulo, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Empresa:"));
        pg.texto(18, 10, 110, 5, fTexto, Qt::AlignLeft | Qt::AlignVCenter, pplbEmpresa);
        pg.texto(130, 10, 18, 5, fRotulo, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Período:"));
        pg.texto(148, 10, W - 148, 5, fTexto, Qt::AlignLeft | Qt::AlignVCenter, pplbPeriodo);
        pg.linha(0, 20, W, 20);
        for (int c = 0; c < 6; ++c)
            pg.texto(x[c], 21, (c < 5 ? x[c + 1] - x[c] : wDescricao), 5, fNegrito, Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromUtf8(kTitulos[c]));
        pg.linha(0, 27, W, 27);
        double y = cabecalho;
        for (const auto& pedaco : pedacos) {
            if (pedaco.pagina != p) continue;
            const auto& l = linhas[pedaco.banda];
            // The other columns once, beside the description's first line.
            if (pedaco.primeira == 0) {
                const QString campos[5] = {l.empresa, l.data, l.chave, l.especie, l.documento};
                for (int c = 0; c < 5; ++c)
                    pg.texto(x[c], y + folga, x[c + 1] - x[c] - 1, 5, fTexto, Qt::AlignLeft | Qt::AlignTop, campos[c]);
            }
            QTextLayout& t = *textos[size_t(pedaco.banda)];
            // False for a row that has only the substitute height and no line to draw.
            if (pedaco.primeira < t.lineCount()) {
                const double topo = t.lineAt(pedaco.primeira).y();
                pintor.save();
                pintor.setPen(Qt::black);
                for (int i = pedaco.primeira; i < pedaco.fim && i < t.lineCount(); ++i)
                    t.lineAt(i).draw(&pintor, QPointF(pg.px(x[5]), pg.px(y + folga) - topo));
                pintor.restore();
            }
            y += pedaco.altura;
        }
        // On a page 271.6 mm high the rows end at 263.6, the rule lies at 264.6 and the footer
        // text takes 265.6 to 270.6.
        const double yr = pg.alturaPagina() - rodape + 1;
        pg.linha(0, yr, W, yr);
        pg.texto(0, yr + 1, 80, 5, fTexto, Qt::AlignLeft | Qt::AlignVCenter,
                 QStringLiteral("Kavro - Sistemas Corporativos - RB"));
        pg.texto(80, yr + 1, 70, 5, fTexto, Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("Emissão: ") + emissao);
        pg.texto(W - 40, yr + 1, 40, 5, fTexto, Qt::AlignRight | Qt::AlignVCenter,
                 QStringLiteral("Pag.: %1").arg(p + 1));
    }
    pintor.end();
    return paginas;
}

}  // namespace kv
