#pragma once
// The production window on the demo plant (in memory) with the PLC simulator library: the PLC line is
// selected and the window is shown, as an operator finds it.
#include "../module/autocloser.h"
#include "../module/esperar.h"
#include "../module/module_fixture.h"
#include "plc_simulado.h"
#include "../runtime/qstring_printer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <acquisition/opc_client.h>
#include <acquisition/thread_leitura.h>
#include <module/application.h>
#include <window/U_ProducaoAutomatizada.h>

namespace kvtest {

class LinhaFixture : public ModuleFixture {
protected:
    std::unique_ptr<PlcSimulado> plc;
    QPointer<kv::TF_ProducaoAutomatizada> w;

    void SetUp() override {
        ModuleFixture::SetUp();
        sync();
        kv::TOpcClient::DefinirPastaBiblioteca(QString());
        plc = std::make_unique<PlcSimulado>();
        w = kv::Application().createForm<kv::TF_ProducaoAutomatizada>();
        w->show();
        selecionarLinha(QStringLiteral("TARVO"));
    }
    void TearDown() override {
        if (w) {
            w->close();
            delete w.data();
        }
        kv::TOpcClient::DefinirPastaBiblioteca(QString());
        plc.reset();
        ModuleFixture::TearDown();
    }

    void selecionarLinha(const QString& parte) {
        auto* combo = w->DBLookupComboBox1;
        for (int i = 0; i < combo->count(); ++i)
            if (combo->itemText(i).contains(parte)) {
                combo->setCurrentIndex(i);
                Q_EMIT combo->activated(i);
                return;
            }
        FAIL() << "no line " << parte.toStdString();
    }

    // Waits for a condition while the GUI thread serves its events; false after the (generous) limit.
    template <class F>
    bool esperar(F cond, int limiteMs = 20000) {
        return kvtest::esperar(cond, limiteMs);
    }
    // Lets the worker make n more reads of the box-ready item.
    bool esperarLeituras(quint64 n) {
        const quint64 alvo = plc->leituras(QString::fromLatin1(PlcSimulado::ident())) + n;
        return esperar([&] { return plc->leituras(QString::fromLatin1(PlcSimulado::ident())) >= alvo; });
    }

    void iniciar() {
        ASSERT_EQ(w->btnInicio->text(), QStringLiteral("Iniciar"));
        QTest::keyClick(w->edtprogresso, Qt::Key_F10);
        ASSERT_EQ(w->btnInicio->text(), QStringLiteral("Parar"));
        ASSERT_NE(kv::ThreadLeitura, nullptr);
    }
    // Stops by F10 and waits until the thread has ended and been freed.
    void parar() {
        QPointer<kv::TThreadLeitura> t = kv::ThreadLeitura;
        QTest::keyClick(w->edtprogresso, Qt::Key_F10);
        ASSERT_TRUE(esperar([&] { return t.isNull(); }));
    }

    // The event rows, oldest first: message, line, pre-label, reading.
    struct Evento {
        QString mensagem;
        rt::Variant linha, pre, plc;
    };
    QVector<Evento> eventos() {
        const auto rs = conn->execute(QStringLiteral(
            "select mensagem_erro, id_linha_producao, id_pre_etiqueta, string_plc "
            "  from kavro_pcp.producao_automatica order by id_producao_automatica"), {});
        QVector<Evento> r;
        for (const auto& row : rs.rows) r.push_back({row.at(0).toString(), row.at(1), row.at(2), row.at(3)});
        return r;
    }

    // A box reading as the PLC publishes it.
    static QString leitura(const QString& produto, qint64 pre, const QString& pecas, const QString& gramas) {
        return produto.rightJustified(9, QLatin1Char('0')) + QString::number(pre).rightJustified(10, QLatin1Char('0')) +
               QStringLiteral("T1%") + pecas + QStringLiteral("%") + gramas + QStringLiteral("g");
    }
};

}  // namespace kvtest
