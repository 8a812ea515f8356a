/*
 * Keeps a copy of a result set and serves it to a Qt view through a column map. A read goes from
 * the grid column through mapa_ to the result column and then to valor, which tolerates positions
 * out of range. Loading and remapping reset the whole model, while a changed value announces just
 * its cell. Loading comes before mapping, because carregar discards a map made for other columns.
 */
#include "modelo_pesquisa.h"

#include <optional>

namespace kv {

TModeloPesquisa::TModeloPesquisa(QObject* parent) : QAbstractTableModel(parent) {}

void TModeloPesquisa::carregar(const db::ResultSet& rs) {
    const auto nomes = [](const QVector<db::Column>& cs) {
        QStringList n;
        for (const auto& c : cs) n << c.name;
        return n;
    };
    beginResetModel();
    // The same columns again (a search, a new order): the grid keeps its columns as they were bound.
    const bool mesmasColunas = !mapa_.isEmpty() && nomes(colunas_) == nomes(rs.columns);
    // The comparison above needs the old column names, so it must come before this assignment.
    colunas_ = rs.columns;
    linhas_ = rs.rows;
    if (!mesmasColunas) {
        // Other names, or the same names in another order, start afresh: three columns give the
        // map 0, 1, 2, with no captions and no check-box column. Callers then have to set these
        // again.
        mapa_.clear();
        titulos_.clear();
        for (int i = 0; i < colunas_.size(); ++i) mapa_ << i;
        colunaSelecao_ = -1;
    }
    endResetModel();
}

// Only the rows go; columns, map and captions stay, so carregar can recognise the same columns on
// a reload and keep the layout.
void TModeloPesquisa::limpar() {
    beginResetModel();
    linhas_.clear();
    endResetModel();
}

void TModeloPesquisa::definirColunas(const QVector<int>& mapa, const QStringList& titulos) {
    beginResetModel();
    mapa_ = mapa;
    titulos_ = titulos;
    endResetModel();
}

// The number is a grid position, not a result column, and definirColunas does not adjust it when
// the map changes.
void TModeloPesquisa::definirColunaSelecao(int colunaGrade) {
    beginResetModel();
    colunaSelecao_ = colunaGrade;
    endResetModel();
}

rt::Variant TModeloPesquisa::valor(int linha, int colunaResultado) const {
    if (linha < 0 || linha >= linhas_.size()) return {};
    const auto& l = linhas_.at(linha);
    return colunaResultado >= 0 && colunaResultado < l.size() ? l.at(colunaResultado) : rt::Variant();
}

void TModeloPesquisa::definirValor(int linha, int colunaResultado, const rt::Variant& v) {
    if (linha < 0 || linha >= linhas_.size() || colunaResultado < 0 || colunaResultado >= linhas_[linha].size()) return;
    linhas_[linha][colunaResultado] = v;
    // The signal needs the grid column: with the map {2, 0}, a change in result column 0 is
    // announced for grid column 1. A result column the grid does not show changes silently.
    const int coluna = int(mapa_.indexOf(colunaResultado));
    if (coluna >= 0) emit dataChanged(index(linha, coluna), index(linha, coluna));
}

int TModeloPesquisa::rowCount(const QModelIndex& pai) const { return pai.isValid() ? 0 : int(linhas_.size()); }
int TModeloPesquisa::columnCount(const QModelIndex& pai) const { return pai.isValid() ? 0 : int(mapa_.size()); }

QVariant TModeloPesquisa::data(const QModelIndex& indice, int papel) const {
    if (!indice.isValid()) return {};
    const int c = colunaResultado(indice.column());
    if (indice.column() == colunaSelecao_) {
        if (papel == Qt::CheckStateRole)
            return valor(indice.row(), c).toString() == QLatin1String("1") ? Qt::Checked : Qt::Unchecked;
        // No text for the check-box column, or the flag would be drawn beside the box.
        return {};
    }
    switch (papel) {
        case Qt::DisplayRole:
            return c < 0 ? QVariant() : QVariant(valor(indice.row(), c).toString());
        case Qt::ForegroundRole:
            // An empty std::function throws when called, hence the test; a row without a colour of
            // its own falls through to the grid's default.
            if (cor_)
                if (auto cor = cor_(indice.row())) return *cor;
            return {};
        case Qt::TextAlignmentRole: {
            const auto v = valor(indice.row(), c);
            return QVariant::fromValue(Qt::AlignVCenter | (v.isNumeric() ? Qt::AlignRight : Qt::AlignLeft));
        }
        default:
            return {};
    }
}

// Accepts nothing but a tick in the check-box column, stored as the text "1" or "0" that data
// compares against.
bool TModeloPesquisa::setData(const QModelIndex& indice, const QVariant& valor, int papel) {
    if (!indice.isValid() || indice.column() != colunaSelecao_ || papel != Qt::CheckStateRole) return false;
    const bool marcado = valor.toInt() == Qt::Checked;
    definirValor(indice.row(), colunaResultado(indice.column()), rt::Variant(marcado ? "1" : "0"));
    emit dataChanged(indice, indice);
    return true;
}

QVariant TModeloPesquisa::headerData(int secao, Qt::Orientation orientacao, int papel) const {
    if (orientacao != Qt::Horizontal || papel != Qt::DisplayRole)
        return QAbstractTableModel::headerData(secao, orientacao, papel);
    // A null caption falls back to the column name, whereas an empty but non-null one shows a
    // blank title. The list may be shorter than the map.
    if (secao < titulos_.size() && !titulos_.at(secao).isNull()) return titulos_.at(secao);
    const int c = colunaResultado(secao);
    return c >= 0 && c < colunas_.size() ? colunas_.at(c).name : QString();
}

Qt::ItemFlags TModeloPesquisa::flags(const QModelIndex& indice) const {
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Without this flag the view's delegate would not pass a click on the box to setData.
    if (indice.column() == colunaSelecao_) f |= Qt::ItemIsUserCheckable;
    return f;
}

}  // namespace kv
