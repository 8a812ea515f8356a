#pragma once
// Grid of the module's windows: a read-only table that shows the localizer's "no data" text when it
// has no rows.
#include <QTableView>

namespace kv {

class TcxGridView : public QTableView {
    Q_OBJECT
public:
    explicit TcxGridView(QWidget* parent = nullptr);
    QString noDataText() const;

protected:
    void paintEvent(QPaintEvent* e) override;
};

}  // namespace kv
