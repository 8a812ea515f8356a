#pragma once
// Grid of the module's windows: a read-only table that shows the localizer's "no data" text when it
// has no rows.
#include <QTableView>

class QTimer;

namespace kv {

class TcxGridView : public QTableView {
    Q_OBJECT
public:
    explicit TcxGridView(QWidget* parent = nullptr);
    QString noDataText() const;

    // Rows as high as their contents (wrapped texts), measured only for the rows in sight: a grid of
    // thousands of rows reloads without measuring each of them. The others keep one line's height until
    // they come into sight.
    void setAlturaLinhasPeloConteudo(bool ligado);

    void setModel(QAbstractItemModel* model) override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void agendarAjusteLinhas();
    void ajustarLinhasVisiveis();

    bool alturaPeloConteudo_ = false;
    QTimer* ajusteLinhas_ = nullptr;
};

}  // namespace kv
