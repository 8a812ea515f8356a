/*
 * Serves ready-made texts, column alignments and row colours to a table view. The columns are
 * fixed at construction, while the rows are swapped as a whole inside a model reset, after which
 * views read them again through the model's data.
 */
#include "ModeloGrade.h"

#include <QBrush>

namespace kv {

TModeloGrade::TModeloGrade(QVector<Coluna> colunas, QObject* parent)
    : QAbstractTableModel(parent), colunas_(std::move(colunas)) {}

void TModeloGrade::definirLinhas(QVector<Linha> linhas) {
    // The swap must stay between begin and end, so that views drop their old indexes before the
    // rows change.
    beginResetModel();
    linhas_ = std::move(linhas);
    endResetModel();
}

QString TModeloGrade::texto(int linha, int coluna) const {
    if (linha < 0 || linha >= linhas_.size()) return {};
    const QStringList& t = linhas_.at(linha).textos;
    // A row with two texts in a grid of three columns gives an empty text for column 2.
    return coluna >= 0 && coluna < t.size() ? t.at(coluna) : QString();
}

// Cells have no children; a valid parent must report 0 rows.
int TModeloGrade::rowCount(const QModelIndex& pai) const { return pai.isValid() ? 0 : int(linhas_.size()); }

int TModeloGrade::columnCount(const QModelIndex& pai) const { return pai.isValid() ? 0 : int(colunas_.size()); }

QVariant TModeloGrade::data(const QModelIndex& indice, int papel) const {
    if (!indice.isValid() || indice.row() >= linhas_.size() || indice.column() >= colunas_.size()) return {};
    switch (papel) {
        case Qt::DisplayRole:
            return texto(indice.row(), indice.column());
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(colunas_.at(indice.column()).alinhamento);
        case Qt::BackgroundRole:
            // Without a colour of its own, the row keeps the view's background.
            if (const auto& cor = linhas_.at(indice.row()).fundo) return QBrush(*cor);
            return {};
        default:
            return {};
    }
}

QVariant TModeloGrade::headerData(int secao, Qt::Orientation orientacao, int papel) const {
    if (orientacao != Qt::Horizontal || secao < 0 || secao >= colunas_.size())
        return QAbstractTableModel::headerData(secao, orientacao, papel);
    if (papel == Qt::DisplayRole) return colunas_.at(secao).titulo;
    if (papel == Qt::TextAlignmentRole) return QVariant::fromValue(colunas_.at(secao).alinhamento);
    return {};
}

Qt::ItemFlags TModeloGrade::flags(const QModelIndex& indice) const {
    // Enabled but not selectable or editable: cells look normal, yet take no selection.
    return indice.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

}  // namespace kv
