/*
 * Shows one line's statistics for one day as summary labels, a table of items, a table of
 * refusals, a weight histogram and a rate chart. The line and day must be set before the refresh,
 * which computes one result set that the labels, tables and charts then read. Filling the items'
 * table also settles which item is chosen, so it has to come before the histogram; later row
 * changes redraw the histogram alone. The shift report computes its own figures and leaves those
 * on screen untouched.
 */
#include "U_EstatisticasLinha.h"

#include "U_Preview.h"
#include "relatorio_turno.h"

#include <module/application.h>
#include <runtime/formatsettings.h>
#include <runtime/numbers.h>

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineSeries>
#include <QSplitter>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace kv {

namespace {

QString kg(double v) { return rt::formatFloat(QStringLiteral("#,##0.000"), v); }
QString num(double v) { return rt::formatFloat(QStringLiteral("#,##0"), v); }
QString dec(double v) { return rt::formatFloat(QStringLiteral("#,##0.00"), v); }

// Columns of the items' table.
enum ColunaItem {
    // The order is that of the table's columns and of kTitulosItens, so a new column needs its
    // entry at the same place in both. cTotal must stay last, as it is the count.
    cOP,
    cProduto,
    cCaixas,
    cRecusadas,
    cRecusasCodigo,
    cPeso,
    cPecas,
    cMedia,
    cDesvio,
    cMenor,
    cMaior,
    cLimites,
    cNominal,
    cSobrepesoKg,
    cSobrepesoPct,
    cAbaixo,
    cTotal
};
const char* const kTitulosItens[cTotal] = {
    "OP",           "Produto",        "Caixas",        "Recusadas",        "Recusas por código", "Peso líq. (kg)",
    "Peças",        "Média (kg)",     "Desvio (kg)",   "Menor (kg)",       "Maior (kg)",         "Limites (kg)",
    "Nominal (kg)", "Sobrepeso (kg)", "Sobrepeso (%)", "Abaixo do nominal"};

QTableWidgetItem* celula(const QString& t, bool numero) {
    auto* c = new QTableWidgetItem(t);
    c->setTextAlignment(int(numero ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    return c;
}

// Joins the refusals in key order, each without the first six characters of its code: a key
// "ABCDEF1234" counted 3 times gives "1234: 3". Only an empty key gets the "sem código" text.
QString recusasResumidas(const QMap<QString, qint64>& r) {
    QStringList partes;
    for (auto it = r.cbegin(); it != r.cend(); ++it)
        partes << QStringLiteral("%1: %2").arg(it.key().isEmpty() ? QStringLiteral("sem código") : it.key().mid(6),
                                               QString::number(it.value()));
    return partes.join(QStringLiteral(", "));
}

// The chart is returned without a parent; the QChartView built around it takes ownership.
QChart* graficoNovo(const QString& titulo) {
    auto* g = new QChart;
    g->setTitle(titulo);
    g->legend()->setAlignment(Qt::AlignBottom);
    g->setMargins(QMargins(4, 4, 4, 4));
    // Axis numbers with the workstation's decimal separator, as every other number the module shows.
    g->setLocalizeNumbers(true);
    g->setLocale(rt::formatSettings().decimalSeparator == QLatin1Char(',')
                     ? QLocale(QLocale::Portuguese, QLocale::Brazil)
                     : QLocale::c());
    return g;
}

}  // namespace

// Builds the widgets and connections but loads nothing: the tables and charts stay empty until
// Atualizar runs.
TF_EstatisticasLinha::TF_EstatisticasLinha(QWidget* parent) : TForm(parent) {
    setObjectName(QStringLiteral("F_EstatisticasLinha"));
    setWindowTitle(QStringLiteral("Estatísticas da linha"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    resize(1200, 760);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(13);
    setFont(f);

    auto* raiz = new QVBoxLayout(this);
    lblCabecalho = new QLabel(this);
    QFont fc = f;
    fc.setPixelSize(18);
    fc.setBold(true);
    lblCabecalho->setFont(fc);
    raiz->addWidget(lblCabecalho);
    lblRitmo = new QLabel(this);
    QFont fr = f;
    fr.setPixelSize(16);
    lblRitmo->setFont(fr);
    raiz->addWidget(lblRitmo);
    lblTotais = new QLabel(this);
    lblTotais->setFont(fr);
    raiz->addWidget(lblTotais);

    auto* divisor = new QSplitter(Qt::Vertical, this);
    tbItens = new QTableWidget(0, cTotal, divisor);
    tbItens->setObjectName(QStringLiteral("tbItens"));
    QStringList titulos;
    for (const char* t : kTitulosItens) titulos << QString::fromUtf8(t);
    tbItens->setHorizontalHeaderLabels(titulos);
    tbItens->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tbItens->setSelectionBehavior(QAbstractItemView::SelectRows);
    tbItens->setSelectionMode(QAbstractItemView::SingleSelection);
    tbItens->verticalHeader()->hide();
    // Every column as wide as its texts (the product's name is the long one); the table scrolls sideways
    // on a narrow screen rather than cut the names.
    tbItens->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tbItens->horizontalHeader()->setStretchLastSection(true);

    auto* baixo = new QWidget(divisor);
    auto* lb = new QHBoxLayout(baixo);
    lb->setContentsMargins(0, 0, 0, 0);
    tbRecusas = new QTableWidget(0, 3, baixo);
    tbRecusas->setObjectName(QStringLiteral("tbRecusas"));
    tbRecusas->setHorizontalHeaderLabels(
        {QStringLiteral("Código"), QStringLiteral("Descrição"), QStringLiteral("Caixas")});
    tbRecusas->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tbRecusas->verticalHeader()->hide();
    tbRecusas->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Must follow the call that sets the mode for the whole header, which would otherwise override
    // this column's stretch.
    tbRecusas->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    tbRecusas->setMinimumWidth(380);
    lb->addWidget(tbRecusas, 2);
    grHistograma = new QChartView(graficoNovo(QStringLiteral("Peso líquido do item")), baixo);
    grHistograma->setObjectName(QStringLiteral("grHistograma"));
    grHistograma->setRenderHint(QPainter::Antialiasing);
    grHistograma->setMinimumSize(320, 240);
    lb->addWidget(grHistograma, 3);
    grRitmo = new QChartView(graficoNovo(QStringLiteral("Caixas por minuto")), baixo);
    grRitmo->setObjectName(QStringLiteral("grRitmo"));
    grRitmo->setRenderHint(QPainter::Antialiasing);
    grRitmo->setMinimumSize(320, 240);
    lb->addWidget(grRitmo, 3);
    // Adding the two widgets explicitly fixes their order in the splitter, on which the stretch
    // indexes 0 (items) and 1 (refusals and charts) depend.
    divisor->addWidget(tbItens);
    divisor->addWidget(baixo);
    divisor->setStretchFactor(0, 2);
    divisor->setStretchFactor(1, 3);
    raiz->addWidget(divisor, 1);

    auto* botoes = new QHBoxLayout;
    botoes->addWidget(new QLabel(QStringLiteral("Turno de"), this));
    edtDe = new QTimeEdit(QTime(0, 0), this);
    edtDe->setDisplayFormat(QStringLiteral("HH:mm"));
    edtDe->setObjectName(QStringLiteral("edtDe"));
    botoes->addWidget(edtDe);
    botoes->addWidget(new QLabel(QStringLiteral("até"), this));
    edtAte = new QTimeEdit(QTime(0, 0), this);
    edtAte->setDisplayFormat(QStringLiteral("HH:mm"));
    edtAte->setObjectName(QStringLiteral("edtAte"));
    edtAte->setToolTip(QStringLiteral("Uma hora final igual ou anterior à inicial termina no dia seguinte."));
    botoes->addWidget(edtAte);
    btnRelatorio = new QPushButton(QStringLiteral("Relatório do turno"), this);
    btnRelatorio->setObjectName(QStringLiteral("btnRelatorio"));
    botoes->addWidget(btnRelatorio);
    botoes->addStretch();
    btnAtualizar = new QPushButton(QStringLiteral("Atualizar"), this);
    btnAtualizar->setObjectName(QStringLiteral("btnAtualizar"));
    botoes->addWidget(btnAtualizar);
    btnFechar = new QPushButton(QStringLiteral("Fechar"), this);
    btnFechar->setObjectName(QStringLiteral("btnFechar"));
    botoes->addWidget(btnFechar);
    raiz->addLayout(botoes);

    connect(btnAtualizar, &QPushButton::clicked, this, guarded(this, [this] { Atualizar(); }));
    connect(btnRelatorio, &QPushButton::clicked, this, guarded(this, [this] { btnRelatorioClick(); }));
    connect(btnFechar, &QPushButton::clicked, this, &QDialog::close);
    connect(tbItens, &QTableWidget::currentCellChanged, this, guarded(this, [this](int linha, int, int, int) {
                // The row is -1 when the table loses its current cell.
                if (linha < 0 || linha >= tbItens->rowCount()) return;
                const qint64 id = tbItens->item(linha, cOP)->data(Qt::UserRole).toLongLong();
                // The signal also fires when only the column changes; the same item needs no new
                // reading of its weights.
                if (id == itemEscolhido_) return;
                itemEscolhido_ = id;
                desenharHistograma();
            }));
}

// Just stores the choice; the window changes at the next Atualizar. The time of day is dropped, so
// any moment of a day selects that day.
void TF_EstatisticasLinha::DefinirLinha(int linha, const QString& descricao, rt::DateTime dia) {
    linha_ = linha;
    descricaoLinha_ = descricao;
    dia_ = rt::dateOf(dia);
}

void TF_EstatisticasLinha::Atualizar() {
    estatisticas_ = CalcularEstatisticasLinha(FiltroTurno(dia_, linha_), true);
    lblCabecalho->setText(QStringLiteral("%1 — %2").arg(descricaoLinha_, rt::dateToStr(dia_)));
    // Strictly above: a rate equal to the maximum is not marked in red.
    const bool acima = estatisticas_.ritmoAtual > estatisticas_.ritmoMaximo;
    lblRitmo->setText(
        QStringLiteral("Ritmo nos últimos 10 minutos: <b>%1 cx/min</b> (%2 caixas) — a pausa da etiqueta "
                       "permite até %3 cx/min%4")
            .arg(dec(estatisticas_.ritmoAtual), num(double(estatisticas_.eventosUltimos10Min)),
                 dec(estatisticas_.ritmoMaximo),
                 acima ? QStringLiteral(" <span style='color:#CC0000'>(acima do permitido)</span>") : QString()));
    lblTotais->setText(
        QStringLiteral("Caixas registradas: <b>%1</b>   Recusadas: <b>%2</b>   Peso líquido: <b>%3 kg</b>   "
                       "Peças: <b>%4</b>")
            .arg(num(double(estatisticas_.caixas)), num(double(estatisticas_.recusadas)), kg(estatisticas_.pesoLiquido),
                 num(estatisticas_.pecas)));
    preencherItens();
    preencherRecusas();
    desenharHistograma();
    desenharRitmo();
}

// Replaces just the rate label, so the other labels, the tables and the charts keep the figures of
// the last successful refresh. The reason is escaped because the label shows rich text, where a
// "<" would be read as markup. The next successful Atualizar writes the rate back.
void TF_EstatisticasLinha::MostrarFalha(const QString& motivo) {
    lblRitmo->setText(QStringLiteral("<span style='color:#CC0000'>Estatísticas não atualizadas: %1</span>")
                          .arg(motivo.toHtmlEscaped()));
}

void TF_EstatisticasLinha::preencherItens() {
    // Resizing the table and selecting a row would otherwise fire currentCellChanged, which would
    // change the chosen item and draw the histogram in the middle of the fill. Atualizar draws it
    // once afterwards.
    const QSignalBlocker bloqueio(tbItens);
    tbItens->setRowCount(int(estatisticas_.itens.size()));
    int escolhida = -1;
    for (int r = 0; r < estatisticas_.itens.size(); ++r) {
        const TEstatisticaItem& i = estatisticas_.itens[r];
        // Cells not assigned below stay blank, so a figure that does not exist is not shown as
        // zero.
        QString t[cTotal];
        t[cOP] = i.op.isEmpty() ? QStringLiteral("—") : i.op;
        t[cProduto] = i.codigoProduto.isEmpty() ? QStringLiteral("(sem produto)")
                                                : i.codigoProduto + QLatin1Char(' ') + i.descricao;
        t[cCaixas] = num(double(i.caixas));
        t[cRecusadas] = num(double(i.recusadas()));
        t[cRecusasCodigo] = recusasResumidas(i.recusas);
        if (i.caixas > 0) {
            t[cPeso] = kg(i.pesoLiquido);
            t[cPecas] = num(i.pecas);
            t[cMedia] = kg(i.media);
            // One box has no spread to show, so the deviation needs at least two.
            t[cDesvio] = i.caixas > 1 ? kg(i.desvio) : QString();
            t[cMenor] = kg(i.menor);
            t[cMaior] = kg(i.maior);
        }
        // The limits belong to the item and not to its boxes, so they show even before the first
        // box.
        if (i.idItem != 0) t[cLimites] = kg(i.pesoMinimo) + QStringLiteral(" a ") + kg(i.pesoMaximo);
        // The comparison with the nominal weight needs both a standard weight and at least one
        // box.
        if (i.pesoPadrao && i.caixas > 0) {
            t[cNominal] = kg(i.nominal);
            t[cSobrepesoKg] = kg(i.sobrepeso.kg);
            t[cSobrepesoPct] = dec(i.sobrepeso.percentual);
            t[cAbaixo] = num(double(i.abaixoNominal));
        }
        for (int c = 0; c < cTotal; ++c) {
            auto* cel = celula(t[c], c != cOP && c != cProduto && c != cRecusasCodigo);
            // The row's link to its item: the selection handler reads the id back from this cell,
            // so it must be set on every row.
            if (c == cOP) cel->setData(Qt::UserRole, i.idItem);
            // What the supervisor looks for first: refusals and meat given away.
            if ((c == cRecusadas && i.recusadas() > 0) || (c == cSobrepesoKg && i.sobrepeso.kg > 0))
                cel->setForeground(QColor(0xCC, 0, 0));
            tbItens->setItem(r, c, cel);
        }
        // Id 0 stands for no item here and is never matched as the earlier choice.
        if (i.idItem == itemEscolhido_ && i.idItem != 0) escolhida = r;
    }
    // The chosen item stays chosen across refreshes; the first item with boxes otherwise.
    if (escolhida < 0)
        for (int r = 0; r < estatisticas_.itens.size(); ++r)
            if (estatisticas_.itens[r].caixas > 0) {
                // With 0, 0 and 14 boxes in the first three rows, the third is chosen.
                escolhida = r;
                break;
            }
    // Stays 0 when no row qualifies or the row has no item id; the histogram then shows its prompt
    // instead of bars.
    itemEscolhido_ = escolhida >= 0 ? estatisticas_.itens[escolhida].idItem : 0;
    if (escolhida >= 0) tbItens->selectRow(escolhida);
}

void TF_EstatisticasLinha::preencherRecusas() {
    tbRecusas->setRowCount(int(estatisticas_.recusas.size()));
    int r = 0;
    for (auto it = estatisticas_.recusas.cbegin(); it != estatisticas_.recusas.cend(); ++it, ++r) {
        // The full code appears here, unlike the shortened one in the items' table. The table owns
        // its cells and deletes the ones replaced.
        tbRecusas->setItem(r, 0, celula(it.key().isEmpty() ? QStringLiteral("(sem código)") : it.key(), false));
        tbRecusas->setItem(
            r, 1,
            celula(it.key().isEmpty() ? QStringLiteral("Evento sem código de erro") : DescricaoCodigo(it.key()),
                   false));
        tbRecusas->setItem(r, 2, celula(num(double(it.value())), true));
    }
}

// Rebuilds the chart from scratch for itemEscolhido_, using the filter of the last refresh so that
// bars and table cover the same period.
void TF_EstatisticasLinha::desenharHistograma() {
    QChart* g = grHistograma->chart();
    // Deletes the old series as well, so no pointer to them may be kept between draws.
    g->removeAllSeries();
    // The chart gives up an axis it removes: the old axes are freed here.
    for (QAbstractAxis* a : g->axes()) {
        g->removeAxis(a);
        delete a;
    }
    const TEstatisticaItem* item = itemEscolhido_ ? estatisticas_.item(itemEscolhido_) : nullptr;
    if (!item || item->caixas == 0) {
        g->setTitle(QStringLiteral("Peso líquido do item (escolha um item com caixas)"));
        // Leaves the chart with no series or axes, under a title that asks for an item.
        return;
    }
    g->setTitle(QStringLiteral("Peso líquido — %1").arg(item->titulo()));
    const auto pesos = PesosDoItem(estatisticas_.filtro, item->idItem);
    // The range covers the limits, the nominal weight and every box, so a box out of range shows as such.
    double de = std::min(item->menor, item->pesoMinimo), ate = std::max(item->maior, item->pesoMaximo);
    if (item->pesoPadrao) {
        de = std::min(de, item->nominal);
        ate = std::max(ate, item->nominal);
    }
    // When the limits and every box share one weight the range has no width, and the classes would
    // have none either: 5 to 5 becomes 4.5 to 5.5.
    if (!(ate > de)) {
        de -= 0.5;
        ate += 0.5;
    }
    constexpr int kClasses = 20;
    // Five percent on each side keeps the outermost boxes and limit lines off the chart's edge: 10
    // to 12 kg becomes 9.9 to 12.1, which makes each of the 20 classes 0.11 kg wide.
    const double folga = (ate - de) * 0.05;
    de -= folga;
    ate += folga;
    const QVector<qint64> h = HistogramaPesos(pesos, de, ate, kClasses);
    const double largura = (ate - de) / kClasses;

    // Bars as a stepped area drawn with a line series: the x axis stays a weight axis, on which the
    // limits and the nominal weight are vertical lines.
    auto* barras = new QLineSeries;
    barras->setName(QStringLiteral("Caixas"));
    // Starts at 1 so that the count axis has some height even if every class is empty.
    qint64 maior = 1;
    for (int c = 0; c < kClasses; ++c) {
        const double x0 = de + c * largura, x1 = x0 + largura;
        // Four points trace one bar: 3 boxes in a first class from 9.9 to 10.01 give (9.9, 0),
        // (9.9, 3), (10.01, 3) and (10.01, 0). The next bar starts where this one ends.
        barras->append(x0, 0);
        barras->append(x0, double(h[c]));
        barras->append(x1, double(h[c]));
        barras->append(x1, 0);
        maior = std::max(maior, h[c]);
    }
    QPen pb(QColor(0x1F, 0x5F, 0xA8));
    pb.setWidthF(2);
    barras->setPen(pb);
    g->addSeries(barras);
    // Captures the tallest bar by reference, so it may be called only after the loop above has
    // found it. The chart takes ownership of each series added.
    auto linhaVertical = [&](double x, const QString& nome, const QColor& cor) {
        auto* s = new QLineSeries;
        s->setName(nome);
        s->append(x, 0);
        // The same height as the count axis gets below: a tallest bar of 12 gives 13.2, rounded up
        // to 14.
        s->append(x, std::max(1.0, std::ceil(double(maior) * 1.1)));
        QPen p(cor);
        p.setWidthF(2);
        p.setStyle(Qt::DashLine);
        s->setPen(p);
        g->addSeries(s);
    };
    linhaVertical(item->pesoMinimo, QStringLiteral("mín."), QColor(0xCC, 0, 0));
    linhaVertical(item->pesoMaximo, QStringLiteral("máx."), QColor(0xCC, 0, 0));
    if (item->pesoPadrao) linhaVertical(item->nominal, QStringLiteral("nominal"), QColor(0, 0x80, 0));
    auto* ex = new QValueAxis;
    ex->setRange(de, ate);
    ex->setLabelFormat(QStringLiteral("%.2f"));
    ex->setTitleText(QStringLiteral("kg"));
    // Whole boxes on the count axis: one tick a box for a few boxes, round steps above.
    auto* ey = new QValueAxis;
    // A tallest bar of 3 gives a top of 4 and five ticks, 0 to 4, since both ends count as ticks.
    const qint64 topo = std::max<qint64>(1, qint64(std::ceil(double(maior) * 1.1)));
    ey->setRange(0, double(topo));
    if (topo <= 5)
        ey->setTickCount(int(topo) + 1);
    else
        ey->applyNiceNumbers();
    ey->setLabelFormat(QStringLiteral("%.0f"));
    ey->setTitleText(QStringLiteral("caixas"));
    // Axes must be in the chart before a series can attach to them.
    g->addAxis(ex, Qt::AlignBottom);
    g->addAxis(ey, Qt::AlignLeft);
    // Runs after the last series is added, so that the bars and the vertical lines share one
    // scale.
    for (QAbstractSeries* s : g->series()) {
        s->attachAxis(ex);
        s->attachAxis(ey);
    }
}

// Draws the day's rate against the allowed maximum, from the result set of the last refresh and
// regardless of the chosen item.
void TF_EstatisticasLinha::desenharRitmo() {
    QChart* g = grRitmo->chart();
    g->removeAllSeries();
    // The chart gives up an axis it removes: the old axes are freed here.
    for (QAbstractAxis* a : g->axes()) {
        g->removeAxis(a);
        delete a;
    }
    // Boxes a minute, averaged over each quarter of an hour of the day.
    constexpr int kBloco = 15;
    // The filter's times count in days, so the difference times 1440 is minutes: a whole day gives
    // 1440 / 15 = 96 blocks. A last incomplete block is rounded up to a full one.
    const int blocos = int(std::ceil((estatisticas_.filtro.fim - estatisticas_.filtro.inicio) * 1440.0 / kBloco));
    // At least one block, so that the clamp below always has a valid index.
    QVector<qint64> soma(std::max(blocos, 1), 0);
    // Keys are minutes from the start of the period: minute 47 falls in block 3. One beyond the
    // end is counted in the last block rather than written outside the vector.
    for (auto it = estatisticas_.eventosPorMinuto.cbegin(); it != estatisticas_.eventosPorMinuto.cend(); ++it)
        soma[std::clamp(it.key() / kBloco, 0, int(soma.size()) - 1)] += it.value();
    auto* serie = new QLineSeries;
    serie->setName(QStringLiteral("cx/min (15 min)"));
    // Starts from the allowed maximum so that the limit line stays in view on a slow day.
    double maior = estatisticas_.ritmoMaximo;
    for (int b = 0; b < soma.size(); ++b) {
        const double ritmo = CaixasPorMinuto(soma[b], kBloco);
        // Each point stands at the start of its block, in hours: block 5 is drawn at 1.25.
        serie->append(b * kBloco / 60.0, ritmo);
        maior = std::max(maior, ritmo);
    }
    QPen p(QColor(0x1F, 0x5F, 0xA8));
    p.setWidthF(2);
    serie->setPen(p);
    g->addSeries(serie);
    auto* limite = new QLineSeries;
    limite->setName(QStringLiteral("máx. pela etiqueta"));
    const double horas = soma.size() * kBloco / 60.0;
    limite->append(0, estatisticas_.ritmoMaximo);
    limite->append(horas, estatisticas_.ritmoMaximo);
    QPen pl(QColor(0xCC, 0, 0));
    pl.setStyle(Qt::DashLine);
    pl.setWidthF(2);
    limite->setPen(pl);
    g->addSeries(limite);
    auto* ex = new QValueAxis;
    ex->setRange(0, horas);
    ex->setLabelFormat(QStringLiteral("%.0f"));
    // A 24-hour day gets seven ticks, one every 4 hours; a 3-hour period gets four, one an hour.
    // Both fall on whole hours, which suits labels without decimals.
    ex->setTickCount(std::min(7, int(horas) + 1));
    // In this format "nn" is the minutes, as "mm" would be the month.
    ex->setTitleText(
        QStringLiteral("horas desde %1").arg(rt::formatDateTime(QStringLiteral("hh:nn"), estatisticas_.filtro.inicio)));
    auto* ey = new QValueAxis;
    // Ten percent of headroom over the highest point, before the axis is rounded to even steps.
    ey->setRange(0, maior * 1.1);
    ey->applyNiceNumbers();
    ey->setLabelFormat(QStringLiteral("%.0f"));
    ey->setTitleText(QStringLiteral("cx/min"));
    g->addAxis(ex, Qt::AlignBottom);
    g->addAxis(ey, Qt::AlignLeft);
    for (QAbstractSeries* s : g->series()) {
        s->attachAxis(ex);
        s->attachAxis(ey);
    }
}

// Reports on the day and line last given to DefinirLinha, with the times typed in the two fields.
// The figures are computed anew, so the report may hold boxes registered since the last refresh.
void TF_EstatisticasLinha::btnRelatorioClick() {
    const QString de = edtDe->time().toString(QStringLiteral("HH:mm"));
    const QString ate = edtAte->time().toString(QStringLiteral("HH:mm"));
    // 00:00 to 00:00 is the whole day.
    const bool diaTodo = de == ate && de == QLatin1String("00:00");
    // Equal times other than midnight are passed on as typed: 06:00 to 06:00 is a shift that ends
    // the next day, as the field's tooltip says.
    TEstatisticasLinha dados =
        CalcularEstatisticasLinha(FiltroTurno(dia_, linha_, diaTodo ? QString() : de, diaTodo ? QString() : ate));
    TRelatorioTurno relatorio(dados, descricaoLinha_);
    // Declared after the report and its data, so it is destroyed before them and never outlives
    // what it was given.
    auto preview = std::make_unique<TF_Preview>(this);
    preview->Execute(relatorio);
}

}  // namespace kv
