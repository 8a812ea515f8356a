/*
 * Turns the event log and box lots of a period into figures per order item and for the whole line.
 * FiltroTurno makes the filter; Periodo writes it as a condition for the statements and Parametros
 * binds its values, so those two must agree on names and on when the line is left out.
 * CalcularEstatisticasLinha runs its statements in turn on one query object, registered boxes
 * first, because the refusals are then merged into the item rows already built. The database
 * delivers counts and sums, and the arithmetic functions derive mean, deviation and overweight
 * from them. PesosDoItem reads one item's weights separately, as the pairs HistogramaPesos takes.
 */
#include "estatisticas_linha.h"

#include <acquisition/codigos_erro.h>
#include <database/query.h>
#include <production/regras_caixa.h>
#include <runtime/errors.h>

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace kv {

// ---- arithmetic -----------------------------------------------------------------------------------

double MediaPeso(qint64 n, double soma) { return n > 0 ? soma / double(n) : 0.0; }

double DesvioPadraoPeso(qint64 n, double soma, double somaQuadrados) {
    if (n < 2) return 0.0;
    // Long double keeps the difference of the two large sums meaningful for a day of boxes.
    const long double s = soma, q = somaQuadrados, m = n;
    // Two boxes of 10 and 12 kg give s = 22 and q = 244, so (244 - 22 * 22 / 2) / 1 = 2 and a
    // deviation of about 1.414 kg.
    const long double var = (q - s * s / m) / (m - 1);
    // Equal weights can leave a tiny negative difference after rounding. The negated test also
    // catches NaN, which a test for var <= 0 would let through to the square root.
    if (!(var > 0)) return 0.0;
    return double(std::sqrt(var));
}

// Ten boxes of nominal 20 kg that really weigh 201.5 kg together give 1.5 kg and 0.75 %. Both
// figures turn negative when the boxes run light. With a nominal weight of 0 the percentage stays
// 0, which avoids the division, while kg is then the whole real sum.
TSobrepeso Sobrepeso(qint64 caixas, double nominal, double somaReal) {
    TSobrepeso r;
    if (caixas <= 0) return r;
    const double enviado = double(caixas) * nominal;
    r.kg = somaReal - enviado;
    r.percentual = enviado > 0 ? r.kg / enviado * 100.0 : 0.0;
    return r;
}

double CaixasPorMinuto(qint64 caixas, double minutos) { return minutos > 0 ? double(caixas) / minutos : 0.0; }

// 60000 is the milliseconds in a minute: a pause of 800 ms allows 75 boxes. The result counts the
// pause alone, so it is a ceiling, and 0 stands for no pause rather than for no pace.
double RitmoMaximoPausa(int pausaMs) { return pausaMs > 0 ? 60000.0 / pausaMs : 0.0; }

QVector<qint64> HistogramaPesos(const QVector<QPair<double, qint64>>& pesos, double de, double ate, int classes) {
    // Written as a negation so that NaN bounds are refused too; past this point the class width is
    // above zero and can be divided by.
    if (classes <= 0 || !(ate > de)) return {};
    QVector<qint64> h(classes, 0);
    // From 10 to 12 kg in 4 classes the width is 0.5, so a box of 10.5 kg falls in class 1. The
    // small term added before the floor keeps a quotient that rounding left just under a whole
    // number from dropping one class.
    const double largura = (ate - de) / classes;
    for (const auto& [peso, n] : pesos) {
        // A weight on a class's upper bound belongs to the next class, the range's upper bound to the last.
        int c = int(std::floor((peso - de) / largura + 1e-9));
        // In the same range 12 kg computes as class 4 and is brought back to 3, and 9.7 kg
        // computes as -1 and goes to 0. No box is lost: the classes add up to the boxes passed in.
        c = std::clamp(c, 0, classes - 1);
        h[c] += n;
    }
    return h;
}

// ---- the period -----------------------------------------------------------------------------------

namespace {

// "HH:MM" → the time of day; raises with the option's name.
rt::DateTime HoraDoTexto(const QString& texto, const QString& nome) {
    static const QRegularExpression forma(QStringLiteral("^([0-9]{1,2}):([0-9]{2})$"));
    const auto m = forma.match(texto.trimmed());
    // A text that does not match becomes -1, so a wrong shape and an hour out of range end in the
    // same message. The pattern limits only the number of digits; 24:00 and 12:75 match it and are
    // refused by the range test.
    const int h = m.hasMatch() ? m.captured(1).toInt() : -1;
    const int mi = m.hasMatch() ? m.captured(2).toInt() : -1;
    if (h < 0 || h > 23 || mi < 0 || mi > 59)
        throw rt::Error(QStringLiteral("Hora %1 inválida: \"%2\" (use HH:MM, de 00:00 a 23:59).").arg(nome, texto));
    return rt::encodeTime(h, mi, 0);
}

}  // namespace

TFiltroEstatisticas FiltroTurno(rt::DateTime dia, int linha, const QString& de, const QString& ate) {
    // One time without the other would leave the shift open at one end, so it is refused; both
    // empty means the whole day.
    if (de.isEmpty() != ate.isEmpty())
        throw rt::Error(QStringLiteral("Informe as duas horas do turno (de e até) ou nenhuma."));
    TFiltroEstatisticas f;
    f.linha = linha;
    // Drops any time of day in dia, so the period counts from midnight whatever moment of the day
    // the caller passes.
    const rt::DateTime d = rt::dateOf(dia);
    if (de.isEmpty()) {
        f.inicio = d;
        // A DateTime counts days, so adding 1 gives the next midnight, which the period excludes.
        f.fim = d + 1;
        return f;
    }
    const rt::DateTime hDe = HoraDoTexto(de, QStringLiteral("inicial")),
                       hAte = HoraDoTexto(ate, QStringLiteral("final"));
    f.inicio = d + hDe;
    // From 22:00 to 06:00 ends at 06:00 of the following day. Equal times do as well, so 06:00 to
    // 06:00 is a full 24 hours, and 14:00 to 00:00 ends at the midnight that closes the day.
    f.fim = (hAte > hDe ? d : d + 1) + hAte;  // a night shift ends on the next day
    return f;
}

rt::DateTime DataDoTexto(const QString& texto) {
    static const QRegularExpression forma(QStringLiteral("^([0-9]{2})/([0-9]{2})/([0-9]{4})$"));
    const auto m = forma.match(texto.trimmed());
    if (m.hasMatch()) {
        // The pattern checks only the digits. A date such as 31/02 that encodeDate refuses is
        // caught here, so the operator gets the message below with the expected format instead of
        // the library's own.
        try {
            return rt::encodeDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
        } catch (const rt::Error&) {}
    }
    throw rt::Error(QStringLiteral("Data inválida: \"%1\" (use DD/MM/AAAA).").arg(texto));
}

// ---- figures --------------------------------------------------------------------------------------

qint64 TEstatisticaItem::recusadas() const {
    qint64 n = 0;
    for (qint64 v : recusas) n += v;
    return n;
}

QString TEstatisticaItem::titulo() const {
    QString t = op.isEmpty() ? QStringLiteral("Sem OP") : QStringLiteral("OP %1").arg(op);
    // Both texts go in through one arg call, so a percent sign followed by a digit in the product
    // code is not taken for a placeholder, as it could be with chained calls.
    if (!codigoProduto.isEmpty())
        t += QStringLiteral(" · %1 %2").arg(codigoProduto, descricao);
    else
        t += QStringLiteral(" · sem produto");
    return t;
}

// The pointer leads into itens: it is valid only while this object lives and the list is not
// changed. Rows made from refusals alone carry id 0, so asking for 0 gives just the first of them.
const TEstatisticaItem* TEstatisticasLinha::item(qint64 idItem) const {
    for (const auto& i : itens)
        if (i.idItem == idItem) return &i;
    return nullptr;
}

QString DescricaoCodigo(const QString& codigo) {
    const QString t = TextoErro(codigo.toLatin1().constData());
    // Skips the ten characters of a code such as ERROR_0008 and the two after it; a text no longer
    // than that has no meaning to show.
    return t.size() > 12 ? t.mid(12) : QString();
}

namespace {

// The events of the period: a line's through its index on (line, time), every line's through the one on
// time. The line's clause is left out rather than made a no-op so the statement can use the index.
QString Periodo(const TFiltroEstatisticas& f) {
    // The start is included and the end is not, so an event on the boundary of two adjoining
    // shifts is counted once. The condition relies on the statement naming the event table pa.
    QString s = QStringLiteral("pa.data_criacao >= :inicio and pa.data_criacao < :fim");
    if (f.linha != 0) s += QStringLiteral(" and pa.id_linha_producao = :id_linha_producao");
    return s;
}

void Parametros(db::Query& q, const TFiltroEstatisticas& f) {
    q.paramByName(QStringLiteral("inicio")).setAsDateTime(f.inicio);
    q.paramByName(QStringLiteral("fim")).setAsDateTime(f.fim);
    // Must follow the same test as Periodo, which writes this placeholder only for a chosen line.
    if (f.linha != 0) q.paramByName(QStringLiteral("id_linha_producao")).setAsInteger(f.linha);
}

// Registered boxes per order item: counts and sums only, the statistics are worked out from them.
// A standard-weight box carries its nominal weight in peso and what it weighed in peso_padrao_real.
const char* kSqlItens =
    "select c.id_item_tabela_pcp, c.id_tabela_pcp, c.sequencial_produto, pr.codigo_produto, pr.descricao,\n"
    "       nvl(pr.permite_peso_padrao, 0) permite_peso_padrao, pr.tipo_peso_padrao, pr.peso_liquido,\n"
    "       pr.peso_bruto, pr.variacao_peso_padrao_minimo, pr.variacao_peso_padrao_maximo,\n"
    "       i.limite_minimo_peso, i.limite_maximo_peso,\n"
    "       c.caixas, c.peso, c.pecas, c.soma_real, c.soma_quadrados, c.menor, c.maior, c.abaixo_nominal\n"
    "  from (select le.id_item_tabela_pcp, le.id_tabela_pcp, le.sequencial_produto, count(*) caixas,\n"
    "               sum(le.peso) peso, sum(le.quantidade) pecas,\n"
    "               sum(nvl(le.peso_padrao_real, le.peso)) soma_real,\n"
    "               sum(nvl(le.peso_padrao_real, le.peso) * nvl(le.peso_padrao_real, le.peso)) soma_quadrados,\n"
    "               min(nvl(le.peso_padrao_real, le.peso)) menor, max(nvl(le.peso_padrao_real, le.peso)) maior,\n"
    "               sum(case when le.peso_padrao_real < le.peso - 0.0000005 then 1 else 0 end) abaixo_nominal\n"
    "          from kavro_pcp.producao_automatica pa\n"
    "          join kavro_pcp.lote_entrada le on le.id_lote_entrada = pa.id_lote_entrada\n"
    "         where %1\n"
    "           and pa.mensagem_erro = 'Gerado Lote Entrada'\n"
    "         group by le.id_item_tabela_pcp, le.id_tabela_pcp, le.sequencial_produto) c\n"
    "  left join kavro_pcp.item_tabela_pcp i on i.id_item_tabela_pcp = c.id_item_tabela_pcp\n"
    "  left join kavro_ven.produto pr on pr.sequencial_produto = c.sequencial_produto\n"
    " order by c.id_tabela_pcp, pr.codigo_produto, c.id_item_tabela_pcp";

// Every other event by its code (the first ten characters of an error text), with the order and the
// product of its pre-label where it has them.
const char* kSqlRecusas =
    "select r.id_tabela_pcp, r.sequencial_produto, pr.codigo_produto, pr.descricao, r.codigo, r.caixas\n"
    "  from (select pa.id_tabela_pcp, pe.sequencial_produto,\n"
    "               case when substr(pa.mensagem_erro, 1, 6) = 'ERROR_' then substr(pa.mensagem_erro, 1, 10) end "
    "codigo,\n"
    "               count(*) caixas\n"
    "          from kavro_pcp.producao_automatica pa\n"
    "          left join kavro_pcp.pre_etiqueta pe on pe.id_pre_etiqueta = pa.id_pre_etiqueta\n"
    "         where %1\n"
    "           and (pa.mensagem_erro is null or pa.mensagem_erro <> 'Gerado Lote Entrada')\n"
    "         group by pa.id_tabela_pcp, pe.sequencial_produto,\n"
    "               case when substr(pa.mensagem_erro, 1, 6) = 'ERROR_' then substr(pa.mensagem_erro, 1, 10) end) r\n"
    "  left join kavro_ven.produto pr on pr.sequencial_produto = r.sequencial_produto\n"
    " order by r.id_tabela_pcp, pr.codigo_produto, r.codigo";

// Events per minute of the period (a time kept as a fraction of a day may fall a hair short of its minute).
const char* kSqlMinutos =
    "select floor((pa.data_criacao - :inicio) * 1440 + 0.000001) minuto, count(*) eventos\n"
    "  from kavro_pcp.producao_automatica pa\n"
    " where %1\n"
    " group by floor((pa.data_criacao - :inicio) * 1440 + 0.000001)";

// The events of the last ten minutes of the server's clock.
const char* kSqlRitmo =
    "select count(*) eventos\n"
    "  from kavro_pcp.producao_automatica pa\n"
    " where pa.data_criacao >= sysdate - 10 / 1440.0 and pa.data_criacao <= sysdate%1";

// The real weights of an item's boxes, each distinct weight once (a scale's weights repeat).
const char* kSqlPesos =
    "select nvl(le.peso_padrao_real, le.peso) peso, count(*) caixas\n"
    "  from kavro_pcp.producao_automatica pa\n"
    "  join kavro_pcp.lote_entrada le on le.id_lote_entrada = pa.id_lote_entrada\n"
    " where %1\n"
    "   and pa.mensagem_erro = 'Gerado Lote Entrada'\n"
    "   and le.id_item_tabela_pcp = :id_item_tabela_pcp\n"
    " group by nvl(le.peso_padrao_real, le.peso)";

// Order 101 with product 555 gives "101/555", and an event with neither gives "/0". The order is
// digits or empty, so the slash keeps two different pairs from sharing a key.
QString chaveItem(const QString& op, qint64 produto) { return op + QLatin1Char('/') + QString::number(produto); }

}  // namespace

TEstatisticasLinha CalcularEstatisticasLinha(const TFiltroEstatisticas& filtro, bool ritmoAtual, const QString& banco) {
    TEstatisticasLinha r;
    r.filtro = filtro;
    const QString periodo = Periodo(filtro);

    db::Query q(banco);
    q.setSql(QString::fromUtf8(kSqlItens).arg(periodo));
    Parametros(q, filtro);
    q.open();
    QMap<QString, int> porChave;  // order/product → item row, for the refusals
    for (q.first(); !q.eof(); q.next()) {
        auto f = [&](const char* nome) -> const db::Field& { return q.fieldByName(QString::fromLatin1(nome)); };
        TEstatisticaItem it;
        it.idItem = f("id_item_tabela_pcp").asInteger();
        // A missing order becomes an empty text and not "0": titulo and the refusal key both tell
        // the two apart by it.
        it.op = f("id_tabela_pcp").isNull() ? QString() : QString::number(f("id_tabela_pcp").asInteger());
        it.sequencialProduto = f("sequencial_produto").asInteger();
        it.codigoProduto = f("codigo_produto").asString();
        it.descricao = f("descricao").asString();
        // Both conditions are needed; a product that only has the flag is treated as variable
        // weight.
        it.pesoPadrao =
            f("permite_peso_padrao").asInteger() == 1 && f("tipo_peso_padrao").asString() == QLatin1String("V");
        it.caixas = f("caixas").asInteger();
        it.pesoLiquido = f("peso").asFloat();
        it.pecas = f("pecas").asFloat();
        it.somaReal = f("soma_real").asFloat();
        it.media = MediaPeso(it.caixas, it.somaReal);
        // The sum of squares is used only here and is not kept in the result.
        it.desvio = DesvioPadraoPeso(it.caixas, it.somaReal, f("soma_quadrados").asFloat());
        it.menor = f("menor").asFloat();
        it.maior = f("maior").asFloat();
        if (it.pesoPadrao) {
            // A nominal weight of 20 kg with variations of 0.1 and 0.3 accepts 19.9 to 20.3 kg.
            // The variations are distances from the nominal weight, not limits.
            it.nominal = f("peso_liquido").asFloat();
            it.pesoMinimo = it.nominal - f("variacao_peso_padrao_minimo").asFloat();
            it.pesoMaximo = it.nominal + f("variacao_peso_padrao_maximo").asFloat();
            it.sobrepeso = Sobrepeso(it.caixas, it.nominal, it.somaReal);
            it.abaixoNominal = f("abaixo_nominal").asInteger();
        } else {
            // Other items take their limits from the gross weight and the order item's own limits;
            // their nominal weight, overweight and count below nominal keep the default 0.
            const TLimitesPeso l = LimitesPesoItem(f("peso_bruto").asFloat(), f("limite_minimo_peso").asFloat(),
                                                   f("limite_maximo_peso").asFloat());
            it.pesoMinimo = l.peso_minimo;
            it.pesoMaximo = l.peso_maximo;
        }
        r.caixas += it.caixas;
        r.pesoLiquido += it.pesoLiquido;
        r.pecas += it.pecas;
        // The size before the push is the index the row is about to get, so this must come before
        // push_back. If two items share order and product, the later one takes the key and
        // receives the refusals, which carry no item id.
        porChave.insert(chaveItem(it.op, it.sequencialProduto), int(r.itens.size()));
        r.itens.push_back(it);
    }

    // The query object is reused, so it is closed before it gets new text, and the parameters are
    // bound again for each statement.
    q.close();
    q.setSql(QString::fromUtf8(kSqlRecusas).arg(periodo));
    Parametros(q, filtro);
    q.open();
    for (q.first(); !q.eof(); q.next()) {
        auto f = [&](const char* nome) -> const db::Field& { return q.fieldByName(QString::fromLatin1(nome)); };
        const QString op = f("id_tabela_pcp").isNull() ? QString() : QString::number(f("id_tabela_pcp").asInteger());
        const qint64 produto = f("sequencial_produto").asInteger();
        const QString codigo = f("codigo").asString();
        const qint64 n = f("caixas").asInteger();
        const QString chave = chaveItem(op, produto);
        auto onde = porChave.constFind(chave);
        if (onde == porChave.constEnd()) {
            // Refused boxes of an order item that registered none in the period (or of no item at all).
            TEstatisticaItem it;
            it.op = op;
            it.sequencialProduto = produto;
            it.codigoProduto = f("codigo_produto").asString();
            it.descricao = f("descricao").asString();
            // Registering the new row lets the next codes of the same order and product find it
            // instead of adding another one.
            onde = porChave.insert(chave, int(r.itens.size()));
            r.itens.push_back(it);
        }
        // The row, the line's codes and the line's total grow together, so recusadas of the line
        // equals the sum over its rows.
        r.itens[*onde].recusas[codigo] += n;
        r.recusas[codigo] += n;
        r.recusadas += n;
    }

    q.close();
    q.setSql(QString::fromUtf8(kSqlMinutos).arg(periodo));
    Parametros(q, filtro);
    q.open();
    // The index counts minutes from the start of the period: with a start at 06:00, an event at
    // 06:10:30 goes to minute 10. Minutes without events have no entry, so a reader must take a
    // gap as zero.
    for (q.first(); !q.eof(); q.next())
        r.eventosPorMinuto[int(q.fieldByName(QStringLiteral("minuto")).asInteger())] +=
            q.fieldByName(QStringLiteral("eventos")).asInteger();

    // The pace looks at the server's present and ignores the period, so Parametros is not used:
    // this statement has no start or end to bind. 24 events in the ten minutes give 2.4 a minute,
    // refused boxes included.
    if (ritmoAtual) {
        q.close();
        q.setSql(QString::fromUtf8(kSqlRitmo).arg(
            filtro.linha != 0 ? QStringLiteral(" and pa.id_linha_producao = :id_linha_producao") : QString()));
        if (filtro.linha != 0) q.paramByName(QStringLiteral("id_linha_producao")).setAsInteger(filtro.linha);
        q.open();
        // Tells a pace of zero on an idle line from a pace that was not asked for.
        r.temRitmo = true;
        r.eventosUltimos10Min = q.fieldByName(QStringLiteral("eventos")).asInteger();
        r.ritmoAtual = CaixasPorMinuto(r.eventosUltimos10Min, 10);
    }
    return r;
}

QVector<QPair<double, qint64>> PesosDoItem(const TFiltroEstatisticas& filtro, qint64 idItem, const QString& banco) {
    db::Query q(banco);
    q.setSql(QString::fromUtf8(kSqlPesos).arg(Periodo(filtro)));
    Parametros(q, filtro);
    // The item is bound apart because Parametros covers only the period and the line.
    q.paramByName(QStringLiteral("id_item_tabela_pcp")).setAsInteger(idItem);
    q.open();
    // To 10 g, lightest first.
    QMap<qint64, qint64> dezGramas;
    // Weights become whole hundredths of a kilo, so 20.118 and 20.123 both land on key 2012 and
    // their boxes are added up. Integer keys make that match exact, which comparing doubles would
    // not.
    for (q.first(); !q.eof(); q.next())
        dezGramas[qint64(std::llround(q.fieldByName(QStringLiteral("peso")).asFloat() * 100))] +=
            q.fieldByName(QStringLiteral("caixas")).asInteger();
    QVector<QPair<double, qint64>> r;
    // The map iterates by ascending key, which gives the order by weight without a sort; key 2012
    // goes back to 20.12 kg.
    for (auto it = dezGramas.cbegin(); it != dezGramas.cend(); ++it)
        r.push_back({double(it.key()) / 100.0, it.value()});
    return r;
}

}  // namespace kv
