#include "GridView.h"

#include <QHeaderView>
#include <QPainter>
#include <module/localizer.h>

namespace kv {

TcxGridView::TcxGridView(QWidget* parent) : QTableView(parent) {
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    verticalHeader()->hide();
    if (auto* loc = cxLocalizer()) connect(loc, &TcxLocalizer::changed, viewport(), [this] { viewport()->update(); });
}

QString TcxGridView::noDataText() const { return cxText(QStringLiteral("Grid.NoData")); }

void TcxGridView::paintEvent(QPaintEvent* e) {
    QTableView::paintEvent(e);
    if (model() && model()->rowCount() > 0) return;
    QPainter p(viewport());
    p.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    p.drawText(viewport()->rect().adjusted(0, 8, 0, 0), Qt::AlignHCenter | Qt::AlignTop, noDataText());
}

}  // namespace kv
