#pragma once
// The line's statistics for a supervisor: per order item the boxes registered and refused (by error
// code), net kg and pieces, how heavy the boxes run against the item's limits and, for standard-weight
// items, how much meat the line gave away; the line's pace against what the label pause allows.
// The figures come from aggregate statements over the event log and the box lots (no row is written);
// the arithmetic on their sums is plain functions, tested on their own.
#include <runtime/datetime.h>

#include <QMap>
#include <QString>
#include <QVector>

namespace kv {

// ---- arithmetic on the sums of the statements ----------------------------------------------------

// Mean of n weights from their sum (0 without weights).
double MediaPeso(qint64 n, double soma);
// Sample standard deviation of n weights from their sum and the sum of their squares (0 below two
// weights; the rounding of the sums never makes it negative or NaN).
double DesvioPadraoPeso(qint64 n, double soma, double somaQuadrados);

// What a standard-weight item gave away: the real weights' sum minus the nominal weight of every box,
// in kg and as a percentage of the nominal weight shipped (0 when nothing was shipped).
struct TSobrepeso {
    double kg = 0;
    double percentual = 0;
};
TSobrepeso Sobrepeso(qint64 caixas, double nominal, double somaReal);

// Boxes a minute: boxes over minutes (0 for no time).
double CaixasPorMinuto(qint64 caixas, double minutos);
// The pace a pause after every box label allows, in boxes a minute.
double RitmoMaximoPausa(int pausaMs);
// The pause the label generator keeps after every box label.
inline constexpr int kPausaEtiquetaMs = 800;

// A histogram of weights given as (weight, boxes) pairs: `classes` equal classes from `de` to `ate`;
// a weight outside goes to the first or the last class. Empty when the range is empty.
QVector<qint64> HistogramaPesos(const QVector<QPair<double, qint64>>& pesos, double de, double ate, int classes);

// ---- what is counted ------------------------------------------------------------------------------

// The events counted: one line (0: every line), from `inicio` up to, not including, `fim`.
struct TFiltroEstatisticas {
    int linha = 0;
    rt::DateTime inicio = 0;
    rt::DateTime fim = 0;
};

// A production day (the whole day), or a shift of it between two times "HH:MM" (a shift that ends at or
// before its start ends on the next day). Raises rt::Error in the system's words on a time that is not
// one.
TFiltroEstatisticas FiltroTurno(rt::DateTime dia, int linha, const QString& de = {}, const QString& ate = {});
// The day "DD/MM/AAAA" as typed on a command line; raises rt::Error when it is not a date.
rt::DateTime DataDoTexto(const QString& texto);

// The figures of one order item (or of refused boxes that never reached an item: no order, no product).
struct TEstatisticaItem {
    qint64 idItem = 0;  // 0: no order item
    QString op;         // the production order, empty without one
    qint64 sequencialProduto = 0;
    QString codigoProduto, descricao;
    bool pesoPadrao = false;                // standard weight: the label states the nominal weight
    double nominal = 0;                     // the standard net weight (standard-weight items)
    double pesoMinimo = 0, pesoMaximo = 0;  // the accepted net weights

    qint64 caixas = 0;       // boxes registered
    double pesoLiquido = 0;  // kg registered
    double pecas = 0;
    double media = 0, desvio = 0, menor = 0, maior = 0;  // of the real net weight of each box
    double somaReal = 0;
    TSobrepeso sobrepeso;      // standard-weight items
    qint64 abaixoNominal = 0;  // standard-weight boxes whose real weight is under the nominal

    QMap<QString, qint64> recusas;  // refused boxes by error code ("ERROR_0008"); "" for an event without one
    qint64 recusadas() const;
    QString titulo() const;  // "OP 101 · 12345 PICANHA ..." or "Sem ordem de produção"
};

struct TEstatisticasLinha {
    TFiltroEstatisticas filtro;
    QVector<TEstatisticaItem> itens;
    QMap<QString, qint64> recusas;  // every refused box of the line, by code
    qint64 caixas = 0, recusadas = 0;
    double pesoLiquido = 0, pecas = 0;
    // Events (boxes registered or refused) per minute of the period: minute index → events.
    QMap<int, qint64> eventosPorMinuto;
    // The line's pace over the last ten minutes of the server's clock (the window only).
    bool temRitmo = false;
    qint64 eventosUltimos10Min = 0;
    double ritmoAtual = 0;
    double ritmoMaximo = RitmoMaximoPausa(kPausaEtiquetaMs);

    const TEstatisticaItem* item(qint64 idItem) const;
};

// The figures of the period on the module's database (alias "Data_Base" unless told); with
// `ritmoAtual` the last ten minutes of the server's clock as well. Raises the database's errors.
TEstatisticasLinha CalcularEstatisticasLinha(const TFiltroEstatisticas& filtro, bool ritmoAtual = false,
                                             const QString& banco = QStringLiteral("Data_Base"));

// The real net weights of an order item's boxes in the period, to 10 g: (weight, boxes), lightest first.
QVector<QPair<double, qint64>> PesosDoItem(const TFiltroEstatisticas& filtro, qint64 idItem,
                                           const QString& banco = QStringLiteral("Data_Base"));

// A code's meaning as the error table states it ("Peso abaixo do permitido"), empty for an unknown code.
QString DescricaoCodigo(const QString& codigo);

}  // namespace kv
