// The restart timer fired every few tens of milliseconds while the PLC line keeps publishing boxes: each
// restart waits for the box in hand, so no box is registered twice, none is half-written, and every
// registered box has its event row.
#include "linha_fixture.h"

#include <QTimer>

namespace kvtest {
namespace {

class ReiniciosSeguidos : public LinhaFixture {};

TEST_F(ReiniciosSeguidos, CadaPreEtiquetaTemNoMaximoUmLoteECadaLoteSuaLinhaDeEvento) {
    // Unused pre-labels of the PLC line for the product that weighs 12,5 kg with 12 pieces.
    QVector<qint64> pre;
    for (const auto& r :
         conn->execute(QStringLiteral("select pe.id_pre_etiqueta from kavro_pcp.pre_etiqueta pe "
                                      "  join kavro_ven.produto p on p.sequencial_produto = pe.sequencial_produto "
                                      " where pe.id_linha_producao = 2 and p.codigo_produto = '12345' "
                                      " order by pe.id_pre_etiqueta"),
                       {})
             .rows)
        pre << r.at(0).toInt();
    ASSERT_GE(pre.size(), 10);
    if (pre.size() > 200) pre.resize(200);

    int execucoes = 0;
    QObject::connect(w->Nucleo, &kv::TNucleoLinha::estadoMudou, [&](kv::TNucleoLinha::Estado e) {
        if (e == kv::TNucleoLinha::Estado::Executando) ++execucoes;
    });
    iniciar();

    // The PLC publishes the next box whenever the ERP is ready and no box is waiting.
    int publicadas = 0;
    QTimer esteira;
    QObject::connect(&esteira, &QTimer::timeout, [&] {
        if (publicadas < pre.size() && plc->valor(QString::fromLatin1(PlcSimulado::erp())) == QStringLiteral("1") &&
            plc->valor(QString::fromLatin1(PlcSimulado::ident())) != QStringLiteral("1"))
            plc->publicarCaixa(
                leitura(QStringLiteral("12345"), pre.at(publicadas++), QStringLiteral("12"), QStringLiteral("12500")));
    });
    esteira.start(3);
    // "The 25 minutes are up", again and again.
    QTimer reinicio;
    QObject::connect(&reinicio, &QTimer::timeout, [&] { w->TimerThread->start(1); });
    reinicio.start(40);

    // Each registered box is labelled (with the printer's pause after it) before a restart can take place,
    // so the time this takes follows the boxes; the bound only keeps a stuck line from running forever.
    QElapsedTimer relogio;
    relogio.start();
    while ((execucoes < 20 || publicadas < 10) && relogio.elapsed() < 120000) QTest::qWait(20);
    reinicio.stop();
    ASSERT_TRUE(esperar([&] { return w->Nucleo->estado() == kv::TNucleoLinha::Estado::Executando; }));
    QTest::qWait(500);  // the last box published is taken
    esteira.stop();
    parar();

    EXPECT_GE(execucoes, 20);
    EXPECT_GE(publicadas, 10);
    EXPECT_EQ(w->Nucleo->estado(), kv::TNucleoLinha::Estado::Parado);
    EXPECT_EQ(kv::ThreadLeitura, nullptr);
    // At most one lot per pre-label; each lot has exactly one success row, and no row names a lot that
    // does not exist.
    EXPECT_EQ(count(QStringLiteral("select count(*) from (select id_pre_etiqueta from kavro_pcp.producao_automatica "
                                   " where id_lote_entrada is not null group by id_pre_etiqueta having count(*) > 1)")),
              0);
    const qint64 lotes = count(QStringLiteral("select count(*) from kavro_pcp.lote_entrada"));
    EXPECT_GE(lotes, 5);
    EXPECT_EQ(
        count(QStringLiteral("select count(*) from kavro_pcp.lote_entrada le where (select count(*) "
                             "  from kavro_pcp.producao_automatica pa where pa.id_lote_entrada = le.id_lote_entrada "
                             "   and pa.mensagem_erro = 'Gerado Lote Entrada') = 1")),
        lotes);
    EXPECT_EQ(count(QStringLiteral("select count(*) from kavro_pcp.producao_automatica pa where pa.id_lote_entrada "
                                   "is not null and not exists (select 1 from kavro_pcp.lote_entrada le "
                                   " where le.id_lote_entrada = pa.id_lote_entrada)")),
              0);
    // Nothing but registered boxes and boxes read a second time: no exception of the line.
    for (const auto& e : eventos())
        EXPECT_TRUE(e.mensagem == QStringLiteral("Gerado Lote Entrada") ||
                    e.mensagem.startsWith(QStringLiteral("ERROR_0005")))
            << e.mensagem.toStdString();
}

}  // namespace
}  // namespace kvtest
