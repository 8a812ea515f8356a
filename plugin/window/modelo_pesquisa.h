#pragma once
// The rows a lookup dialog shows: the dialog's own copy of a statement's result. Grid columns map to
// result columns (a grid column may show none); a check-box column shows a "1"/"0" flag column of the
// copy, and ticking it changes the copy only, never the database. Rows may be drawn in another colour.
#include <database/types.h>
#include <runtime/variant.h>
#include <QAbstractTableModel>
#include <QColor>
#include <QStringList>
#include <QVector>
#include <functional>
#include <optional>

namespace kv {

class TModeloPesquisa : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TModeloPesquisa(QObject* parent = nullptr);

    // Takes a copy of the result; the grid shows every column of it, in order, unless mapped otherwise.
    void carregar(const db::ResultSet& rs);
    void limpar();

    // Grid column i shows result column mapa[i] (-1: none), captioned titulos[i] (a null text: the column name).
    void definirColunas(const QVector<int>& mapa, const QStringList& titulos);
    // Grid column shown as a check box over a "1"/"0" result column (-1: none).
    void definirColunaSelecao(int colunaGrade);
    // Text colour of a row (none: the grid's own).
    void definirCorLinha(std::function<std::optional<QColor>(int linha)> cor) { cor_ = std::move(cor); }

    int colunaResultado(int colunaGrade) const {
        return colunaGrade >= 0 && colunaGrade < mapa_.size() ? mapa_.at(colunaGrade) : -1;
    }
    const QVector<db::Column>& colunas() const { return colunas_; }
    const QVector<QVector<rt::Variant>>& linhas() const { return linhas_; }
    // Null when out of range.
    rt::Variant valor(int linha, int colunaResultado) const;
    void definirValor(int linha, int colunaResultado, const rt::Variant& v);

    int rowCount(const QModelIndex& pai = {}) const override;
    int columnCount(const QModelIndex& pai = {}) const override;
    QVariant data(const QModelIndex& indice, int papel = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& indice, const QVariant& valor, int papel) override;
    QVariant headerData(int secao, Qt::Orientation orientacao, int papel = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& indice) const override;

private:
    QVector<db::Column> colunas_;
    QVector<QVector<rt::Variant>> linhas_;
    QVector<int> mapa_;
    QStringList titulos_;
    int colunaSelecao_ = -1;
    std::function<std::optional<QColor>(int)> cor_;
};

}  // namespace kv
