// The demo plant's box label, printed as the line prints it and read back as the plant reads it: the
// layout's SQL runs on a box lot, its values go into the template of each resolution, the label is
// rendered and its GS1-128 code scanned; what the scanner reads is what the box lot holds.
#include "etiqueta_renderizada.h"
#include "plantdbfixture.h"

#include <runtime/datetime.h>
#include <runtime/numbers.h>

#include <QDate>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace plantdbtest;
using etiquetas::ElementoGs1;
using rt::Variant;

namespace {

constexpr double kLayoutCaixa = 1;

struct Caso {
    int dpi;
    const char* coluna;  // the layout's template for that resolution
    int produto;         // sequencial_produto
    double peso, tara;
    int pecas;
    QDate producao, validade;
    const char* caixa;
};

// One box per resolution: a half-hundredth weight that rounds up, a year turning between the dates, a
// frozen product, weights that round to whole kilograms.
const Caso kCasos[] = {
    {203, "LAYOUT_ETIQUETA", 1, 12.345, 0.56, 8, QDate(2025, 2, 28), QDate(2025, 4, 29), "000123007"},
    {300, "LAYOUT_ETIQUETA_300DPI", 4, 24.999, 1.0, 3, QDate(2024, 12, 31), QDate(2025, 12, 31), "004321007"},
    {600, "LAYOUT_ETIQUETA_600DPI", 2, 7.08, 0.5, 12, QDate(2026, 1, 5), QDate(2026, 3, 6), "000009007"},
};

class LayoutsDemo : public PlantDb {
protected:
    // A box lot as the line registers it.
    void registrarCaixa(const Caso& c) {
        exec(
            "INSERT INTO kavro_pcp.lote_entrada (id_lote_entrada, numero_caixa, data_producao, sequencial_produto, "
            "peso,\n"
            "  tipo_movimento, especie_movimento, data_validade, quantidade, tipo_embalagem, tara_total, producao, "
            "liberado,\n"
            "  id_linha_producao, codigo_sif, nome_terminal, usuario_criacao, data_etiqueta, id_idioma)\n"
            "VALUES (kavro_pcp.sq_lote_entrada.nextval, :caixa, :producao, :produto, :peso, 101, 'PRD', :validade, "
            ":pecas,\n"
            "  '1', :tara, 1, 0, 1, 4321, 'ESTACAO-TESTE', user, sysdate, 1)",
            {{"caixa", QString::fromLatin1(c.caixa)},
             {"producao", date(rt::fromQDate(c.producao))},
             {"produto", double(c.produto)},
             {"peso", c.peso},
             {"validade", date(rt::fromQDate(c.validade))},
             {"pecas", double(c.pecas)},
             {"tara", c.tara}});
    }

    // The label of a box: the template of the resolution with every "<<COLUMN>>" of the layout's data
    // replaced by the column's value.
    QByteArray etiqueta(const Caso& c) {
        const auto layout = exec(QStringLiteral("SELECT L.SQL, L.%1 FROM KAVRO_VEN.LAYOUT_EXP L "
                                                "WHERE L.ID_LAYOUT_EXP = :ID_LAYOUT_EXP AND L.NOVO_LAYOUT = 1")
                                     .arg(QLatin1String(c.coluna)),
                                 {{"id_layout_exp", kLayoutCaixa}});
        if (layout.rows.size() != 1) {
            ADD_FAILURE() << "layout " << kLayoutCaixa << " not found";
            return {};
        }
        QString texto = layout.rows[0][1].toString();
        const auto dados = exec(layout.rows[0][0].toString(), {{"numero_caixa", QString::fromLatin1(c.caixa)}});
        EXPECT_EQ(dados.rows.size(), 1) << "one label per box";
        if (dados.rows.isEmpty()) return {};
        for (int i = 0; i < dados.columns.size(); ++i)
            texto.replace(QStringLiteral("<<%1>>").arg(dados.columns[i].name), dados.rows[0][i].toString());
        const auto sobra = QRegularExpression(QStringLiteral("<<[^>]*>>")).match(texto);
        EXPECT_FALSE(sobra.hasMatch()) << "a placeholder without a column of the layout's SQL: "
                                       << sobra.captured().toStdString();
        return texto.toUtf8();
    }
};

TEST_F(LayoutsDemo, BoxLabelCarriesTheBoxLotInItsGs1Code) {
    QVector<etiquetas::EtiquetaZpl> zpl;
    for (const Caso& c : kCasos) {
        registrarCaixa(c);
        zpl.append({etiqueta(c), c.dpi});
    }
    QTemporaryDir pasta;
    ASSERT_TRUE(pasta.isValid());
    const auto lidas = etiquetas::lerEtiquetas(zpl, pasta.path());

    for (int i = 0; i < lidas.size(); ++i) {
        const Caso& c = kCasos[i];
        SCOPED_TRACE(QStringLiteral("%1 dpi, caixa %2").arg(c.dpi).arg(QLatin1String(c.caixa)).toStdString());
        ASSERT_EQ(lidas[i].erro, QString());
        ASSERT_EQ(lidas[i].codigos.size(), 1) << "one barcode on the label (" << lidas[i].png.toStdString() << ")";
        const auto& codigo = lidas[i].codigos[0];
        EXPECT_EQ(codigo.tipo, QStringLiteral("CODE-128"));
        EXPECT_TRUE(codigo.gs1) << "the code must start with FNC1: " << codigo.dados.toStdString();

        // What the box lot holds, read back from the database.
        const auto lote = exec(
            "SELECT p.gtin, le.peso, le.data_producao, le.data_validade, le.numero_caixa\n"
            "  FROM kavro_pcp.lote_entrada le\n"
            "  JOIN kavro_ven.produto p ON p.sequencial_produto = le.sequencial_produto\n"
            " WHERE le.numero_caixa = :caixa",
            {{"caixa", QString::fromLatin1(c.caixa)}});
        ASSERT_EQ(lote.rows.size(), 1);
        const auto& r = lote.rows[0];
        const QVector<ElementoGs1> esperado = etiquetas::elementosDoLote(r[0], r[1], r[2], r[3], r[4]);
        QString erro;
        const auto elementos = etiquetas::elementosGs1(codigo.dados, &erro);
        EXPECT_EQ(erro, QString());
        EXPECT_EQ(elementos, esperado) << "read: " << codigo.dados.toStdString();
    }
}

TEST_F(LayoutsDemo, EveryDemoProductHasAValidGtin) {
    const auto produtos = exec("SELECT codigo_produto, gtin FROM kavro_ven.produto ORDER BY 1");
    ASSERT_FALSE(produtos.rows.isEmpty());
    for (const auto& p : produtos.rows) {
        SCOPED_TRACE(p[0].toString().toStdString());
        EXPECT_EQ(p[1].toString().size(), 14);
        EXPECT_TRUE(etiquetas::digitoGtinValido(p[1].toString())) << p[1].toString().toStdString();
    }
}

}  // namespace
