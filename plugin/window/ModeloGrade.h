#pragma once
// The rows a grid shows, as texts already formatted: one reset per reload, nothing built per cell.
// Columns have a caption and an alignment; a row may have a background colour.
#include <QAbstractTableModel>
#include <QColor>
#include <QStringList>
#include <QVector>
#include <optional>

namespace kv {

class TModeloGrade : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Coluna {
        QString titulo;
        Qt::Alignment alinhamento;
    };
    struct Linha {
        QStringList textos;  // one per column
        std::optional<QColor> fundo;
    };

    explicit TModeloGrade(QVector<Coluna> colunas, QObject* parent = nullptr);

    // Replaces every row at once.
    void definirLinhas(QVector<Linha> linhas);
    const Linha& linha(int i) const { return linhas_.at(i); }
    QString texto(int linha, int coluna) const;

    int rowCount(const QModelIndex& pai = {}) const override;
    int columnCount(const QModelIndex& pai = {}) const override;
    QVariant data(const QModelIndex& indice, int papel = Qt::DisplayRole) const override;
    QVariant headerData(int secao, Qt::Orientation orientacao, int papel = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& indice) const override;

private:
    QVector<Coluna> colunas_;
    QVector<Linha> linhas_;
};

}  // namespace kv
