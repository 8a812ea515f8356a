/*
 * Paints a table whose rows can take the height of their texts, measuring just the rows in view.
 * Model changes, column resizes, viewport resizes and vertical scrolls ask for a measuring pass
 * through one zero-interval timer, so a burst of them costs a single pass once the event loop runs
 * again. Painting adds a centred text when the model is missing or has no rows.
 */
#include "GridView.h"

#include <QHeaderView>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <module/localizer.h>

namespace kv {

TcxGridView::TcxGridView(QWidget* parent) : QTableView(parent) {
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    verticalHeader()->hide();
    if (auto* loc = cxLocalizer()) connect(loc, &TcxLocalizer::changed, viewport(), [this] { viewport()->update(); });
    ajusteLinhas_ = new QTimer(this);
    ajusteLinhas_->setSingleShot(true);
    ajusteLinhas_->setInterval(0);
    connect(ajusteLinhas_, &QTimer::timeout, this, [this] { ajustarLinhasVisiveis(); });
    // Column widths change the wrapping of the texts.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] { agendarAjusteLinhas(); });
}

QString TcxGridView::noDataText() const { return cxText(QStringLiteral("Grid.NoData")); }

void TcxGridView::setAlturaLinhasPeloConteudo(bool ligado) {
    alturaPeloConteudo_ = ligado;
    if (ligado) {
        verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
        // One line of the grid's font (rows out of sight).
        verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
        agendarAjusteLinhas();
    }
}

void TcxGridView::setModel(QAbstractItemModel* m) {
    QTableView::setModel(m);
    if (!m) return;
    connect(m, &QAbstractItemModel::modelReset, this, [this] { agendarAjusteLinhas(); });
    connect(m, &QAbstractItemModel::layoutChanged, this, [this] { agendarAjusteLinhas(); });
    connect(m, &QAbstractItemModel::rowsInserted, this, [this] { agendarAjusteLinhas(); });
    connect(m, &QAbstractItemModel::dataChanged, this, [this] { agendarAjusteLinhas(); });
}

void TcxGridView::agendarAjusteLinhas() {
    // A pending pass is not restarted, so a steady stream of changes cannot keep putting it off.
    if (alturaPeloConteudo_ && !ajusteLinhas_->isActive()) ajusteLinhas_->start();
}

void TcxGridView::ajustarLinhasVisiveis() {
    if (!alturaPeloConteudo_ || !model()) return;
    const int linhas = model()->rowCount(rootIndex());
    int linha = std::max(0, rowAt(0));
    // Negative when the first row is partly scrolled out, so its hidden part does not count as
    // filled height.
    int y = linhas > 0 ? rowViewportPosition(linha) : 0;
    const int altura = viewport()->height();
    for (; linha < linhas && y < altura; ++linha) {
        resizeRowToContents(linha);
        // Read after the resize: in a viewport of 100, rows that become 40 high stop the loop
        // after three.
        y += rowHeight(linha);
    }
}

void TcxGridView::resizeEvent(QResizeEvent* e) {
    QTableView::resizeEvent(e);
    agendarAjusteLinhas();
}

void TcxGridView::scrollContentsBy(int dx, int dy) {
    QTableView::scrollContentsBy(dx, dy);
    // Sideways scrolling brings no new rows into view.
    if (dy != 0) agendarAjusteLinhas();
}

void TcxGridView::paintEvent(QPaintEvent* e) {
    QTableView::paintEvent(e);
    if (model() && model()->rowCount() > 0) return;
    // A scroll area's paint event belongs to its viewport, so the painter must open there.
    QPainter p(viewport());
    p.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    p.drawText(viewport()->rect().adjusted(0, 8, 0, 0), Qt::AlignHCenter | Qt::AlignTop, noDataText());
}

}  // namespace kv
