// The production window as the operator uses it: its states and their transitions, the restart timer,
// the event grid with its colours, and the monitor log.
#include "../acquisition/linha_fixture.h"

#include <acquisition/codigos_erro.h>
#include <window/U_Preview.h>
#include <QBuffer>
#include <QImage>
#include <QRegularExpression>
#include <thread>

using namespace kvtest;

namespace {

class JanelaProducao : public LinhaFixture {
protected:
    Qt::WindowFlags bordas() { return w->windowHandle()->flags(); }
    void pressionarF10() { QTest::keyClick(w->DBLookupComboBox1, Qt::Key_F10); }
};

TEST_F(JanelaProducao, IncompleteReadyRunningAndBack) {
    // ready: station, line and date filled
    EXPECT_EQ(w->edtprogresso->text(), QStringLiteral("Aguardando iniciar o processo..."));
    EXPECT_EQ(w->corPainelInicio(), QColor(0x00, 0x80, 0x00));
    EXPECT_TRUE(w->pnInicio->isEnabled());
    EXPECT_FALSE(w->TimerThread->isActive());
    EXPECT_TRUE(bordas() & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(w->windowState() & Qt::WindowMaximized);

    // incomplete: no date; F10 does nothing
    const auto dia = w->cxDateEdit1->date();
    w->cxDateEdit1->clear();
    EXPECT_EQ(w->corPainelInicio(), QColor(0xA0, 0xA0, 0xA4));
    EXPECT_FALSE(w->pnInicio->isEnabled());
    pressionarF10();
    EXPECT_EQ(w->btnInicio->text(), QStringLiteral("Iniciar"));
    EXPECT_EQ(kv::ThreadLeitura, nullptr);
    w->cxDateEdit1->setDate(dia);
    EXPECT_EQ(w->corPainelInicio(), QColor(0x00, 0x80, 0x00));

    // running: F10 through a control, as the window sees keys first
    pressionarF10();
    ASSERT_EQ(w->btnInicio->text(), QStringLiteral("Parar"));
    EXPECT_EQ(w->corPainelInicio(), QColor(0xCC, 0x00, 0x00));
    EXPECT_EQ(w->edtprogresso->text(), QStringLiteral("Aguardando a pesagem..."));
    EXPECT_FALSE(w->DBLookupComboBox1->isEnabled());
    EXPECT_FALSE(w->cxDateEdit1->isEnabled());
    EXPECT_TRUE(w->TimerThread->isActive());
    EXPECT_EQ(w->TimerThread->interval(), 1500000);
    EXPECT_FALSE(bordas() & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(bordas() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(bordas() & Qt::WindowMaximizeButtonHint);
    // The title bar cannot close the window now (nor Escape).
    w->windowHandle()->close();  // as the window system asks it
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->btnInicio->text(), QStringLiteral("Parar"));

    // stopped again
    QPointer<kv::TThreadLeitura> t = kv::ThreadLeitura;
    pressionarF10();
    EXPECT_EQ(w->btnInicio->text(), QStringLiteral("Iniciar"));
    EXPECT_EQ(w->edtprogresso->text(), QStringLiteral("Parado"));
    EXPECT_EQ(w->edtprogresso->palette().color(QPalette::Text), QColor(Qt::red));
    EXPECT_TRUE(w->DBLookupComboBox1->isEnabled());
    EXPECT_TRUE(w->cxDateEdit1->isEnabled());
    EXPECT_FALSE(w->TimerThread->isActive());
    EXPECT_TRUE(bordas() & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(esperar([&] { return t.isNull(); }));
    EXPECT_EQ(kv::ThreadLeitura, nullptr);
    // The start panel is ready again (grey, and off, only while the last box was being finished).
    EXPECT_EQ(w->corPainelInicio(), QColor(0x00, 0x80, 0x00));
    EXPECT_TRUE(w->pnInicio->isEnabled());
    EXPECT_FALSE(w->vErroThread);
}

TEST_F(JanelaProducao, TimerRestartsTheProcessOnceWithAFreshThread) {
    iniciar();
    QPointer<kv::TThreadLeitura> antiga = kv::ThreadLeitura;
    ASSERT_TRUE(esperar([&] { return antiga->isRunning(); }));
    w->TimerThread->start(1);  // the 25 minutes are up
    ASSERT_TRUE(esperar([&] { return antiga.isNull(); }));
    ASSERT_NE(kv::ThreadLeitura, nullptr);
    QPointer<kv::TThreadLeitura> nova = kv::ThreadLeitura;
    EXPECT_TRUE(esperar([&] { return nova->isRunning(); }));
    EXPECT_EQ(w->btnInicio->text(), QStringLiteral("Parar"));
    EXPECT_TRUE(w->TimerThread->isActive());
    EXPECT_EQ(w->TimerThread->interval(), 1500000);
    // The replaced thread ended on its own: the window still shows the running process.
    EXPECT_EQ(w->edtprogresso->text(), QStringLiteral("Aguardando a pesagem..."));
    EXPECT_TRUE(esperarLeituras(10));
    EXPECT_EQ(kv::ThreadLeitura, nova.data());
    parar();
    EXPECT_FALSE(w->TimerThread->isActive());
}

// ---- event grid ------------------------------------------------------------------------------------

TEST(CoresDaGrade, CodeInCharactersSevenToTen) {
    const struct {
        const char* mensagem;
        int codigo;
    } casos[] = {
        {"ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)", 5},
        {"ERROR_0001: Não leitura de pré-etiqueta na balança", 1},
        {"ERROR_9999: Erro geral", 9999},
        {"ERROR_0000: nada", 0},
        {"Gerado Lote Entrada", 0},
        {"  ERROR_0004: blanks around  ", 4},
        {"Falha 0012 com ERROR depois", 12},  // "ERROR" anywhere, the code is read at 7-10 all the same
        {"Caixa ERROR_0005", 0},              // characters 7-10 are "ERRO"
        {"ERROR_00A5: not a number", 0},
        {"error_0005: case matters", 0},
        {"", 0},
    };
    for (const auto& c : casos)
        EXPECT_EQ(kv::TF_ProducaoAutomatizada::CodigoMensagem(QString::fromUtf8(c.mensagem)), c.codigo) << c.mensagem;
}

TEST_F(JanelaProducao, GridListsTheDayOfTheLineWithRowsColouredByCode) {
    const auto inserir = [&](int id, const rt::Variant& linha, const rt::Variant& pre, const QString& msg) {
        conn->execute(
            QStringLiteral("insert into kavro_pcp.producao_automatica (id_producao_automatica, id_linha_producao, "
                           "id_pre_etiqueta, data_criacao, mensagem_erro) values (:id, :l, :p, sysdate, :m)"),
            {bound(QStringLiteral("id"), db::ParamType::Float, double(id)),
             bound(QStringLiteral("l"), db::ParamType::Float, linha),
             bound(QStringLiteral("p"), db::ParamType::Float, pre),
             bound(QStringLiteral("m"), db::ParamType::String, msg)});
    };
    inserir(1, 2.0, 1101.0, kv::TextoErro("ERROR_0005"));
    inserir(2, 2.0, rt::Variant(), kv::TextoErro("ERROR_0001"));
    inserir(3, 1.0, rt::Variant(), kv::TextoErro("ERROR_9999"));
    inserir(4, 2.0, rt::Variant(), QStringLiteral("Gerado Lote Entrada"));
    inserir(5, rt::Variant(), rt::Variant(), QStringLiteral("ERROR_0000: sem código"));
    // yesterday's event is not listed
    conn->execute(
        QStringLiteral("insert into kavro_pcp.producao_automatica (id_producao_automatica, id_linha_producao, "
                       "data_criacao, mensagem_erro) values (6, 2, sysdate - 1, 'ontem')"),
        {});

    const auto mensagens = [&] {
        QStringList r;
        for (int i = 0; i < w->MainTableModel->rowCount(); ++i) r << w->MainTableModel->texto(i, 10);
        return r;
    };
    const auto fundo = [&](int linha, int coluna) {
        const QVariant v = w->MainTableModel->index(linha, coluna).data(Qt::BackgroundRole);
        return v.isValid() ? v.value<QBrush>().color() : QColor();
    };

    // The PLC line: its events, newest first.
    w->btnatualizar->click();
    ASSERT_EQ(mensagens(), QStringList({QStringLiteral("Gerado Lote Entrada"), kv::TextoErro("ERROR_0001"),
                                        kv::TextoErro("ERROR_0005")}));
    for (int c = 0; c < 11; ++c) {
        EXPECT_FALSE(fundo(0, c).isValid());
        EXPECT_EQ(fundo(1, c), QColor(0xFF, 0x75, 0x75));
        EXPECT_EQ(fundo(2, c), QColor(0xFF, 0xFF, 0x80));
    }
    EXPECT_EQ(w->MainTableModel->texto(2, 1), QStringLiteral("1101"));   // Serial
    EXPECT_EQ(w->MainTableModel->texto(2, 2), QStringLiteral("12345"));  // Produto
    EXPECT_EQ(w->MainTableModel->headerData(4, Qt::Horizontal).toString(), QStringLiteral("Peso Bruto"));
    EXPECT_TRUE(w->MainTableModel->headerData(4, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>() &
                Qt::AlignRight);

    // "TODAS": every line, events without a line included.
    selecionarLinha(QStringLiteral("TODAS"));
    EXPECT_EQ(w->MainTableModel->rowCount(), 3);  // the grid reloads only on request
    w->btnatualizar->click();
    EXPECT_EQ(w->MainTableModel->rowCount(), 5);
    EXPECT_EQ(fundo(2, 0), QColor(0xFF, 0x75, 0x75));  // id 3, ERROR_9999 of line 1
    EXPECT_FALSE(fundo(0, 0).isValid());               // id 5, ERROR_0000
}

TEST_F(JanelaProducao, LongMessagesWrapInTheRowsInSight) {
    // A day of many events; the newest has a message too long for one line of the grid.
    const QString longa = kv::TextoErro("ERROR_9999") + QStringLiteral(": ") +
                          QStringLiteral("ORA-03113: fim de arquivo no canal de comunicação. ").repeated(8);
    for (int id = 1; id <= 400; ++id)
        conn->execute(
            QStringLiteral("insert into kavro_pcp.producao_automatica (id_producao_automatica, id_linha_producao, "
                           "data_criacao, mensagem_erro) values (:id, 2, sysdate, :m)"),
            {bound(QStringLiteral("id"), db::ParamType::Float, double(id)),
             bound(QStringLiteral("m"), db::ParamType::String,
                   id == 400 ? longa : QStringLiteral("Gerado Lote Entrada"))});
    w->btnatualizar->click();
    ASSERT_EQ(w->MainTableModel->rowCount(), 400);
    ASSERT_EQ(w->MainTableModel->texto(0, 10), longa);
    // The long message is shown whole: its row is as high as its wrapped text, once the grid's layout has
    // settled (a pass or two of the event loop, longer on a loaded machine); a short one keeps one line.
    const QFontMetrics fm(w->cxGrid1->font());
    const auto alturaTexto = [&] {
        return fm.boundingRect(QRect(0, 0, w->cxGrid1->columnWidth(10), 0), Qt::TextWordWrap, longa).height();
    };
    EXPECT_TRUE(esperar([&] { return w->cxGrid1->rowHeight(0) >= alturaTexto(); }));
    const int texto = alturaTexto();
    EXPECT_GE(w->cxGrid1->rowHeight(0), texto);
    EXPECT_GT(w->cxGrid1->rowHeight(0), 2 * w->cxGrid1->rowHeight(1));
    EXPECT_GE(w->cxGrid1->rowHeight(1), fm.height());
}

TEST_F(JanelaProducao, WeightsUseTheGridMask) {
    // A registered box shows its gross, tare and net weights with the thousands mask.
    plc->entregaUnica(true);
    iniciar();
    plc->publicarCaixa(leitura(QStringLiteral("12345"), 1101, QStringLiteral("12"), QStringLiteral("12500")));
    ASSERT_TRUE(esperar([&] {
        return w->MainTableModel->rowCount() > 0 &&
               w->MainTableModel->texto(0, 10) == QStringLiteral("Gerado Lote Entrada");
    }));
    parar();
    const QString liquido = w->MainTableModel->texto(0, 6);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{1,3}([.,]\\d{3})*[.,]\\d{3}$")).match(liquido).hasMatch())
        << liquido.toStdString();
    EXPECT_TRUE(w->MainTableModel->index(0, 6).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight);
}

// ---- monitor log -----------------------------------------------------------------------------------

TEST_F(JanelaProducao, MonitorLinesFromAnyThreadInCallOrderAndBounded) {
    w->cbMonitorar->click();
    ASSERT_TRUE(w->mmMonitorar->isVisible());
    w->Monitoragem(QStringLiteral("Inicia While"));
    std::thread worker([&] {
        for (int i = 0; i < 6000; ++i) w->Monitoragem(QStringLiteral("linha %1").arg(i));
    });
    worker.join();
    ASSERT_TRUE(esperar([&] { return w->mmMonitorar->toPlainText().endsWith(QStringLiteral(": linha 5999")); }));
    const QStringList linhas = w->mmMonitorar->toPlainText().split(QLatin1Char('\n'));
    EXPECT_EQ(linhas.size(), kv::TF_ProducaoAutomatizada::MaxLinhasMonitor);
    const QRegularExpression formato(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d: linha (\\d+)$"));
    int anterior = -1;
    for (const QString& l : linhas) {
        const auto m = formato.match(l);
        ASSERT_TRUE(m.hasMatch()) << l.toStdString();
        EXPECT_EQ(m.captured(1).toInt(), anterior < 0 ? m.captured(1).toInt() : anterior + 1);
        anterior = m.captured(1).toInt();
    }
    EXPECT_EQ(anterior, 5999);

    // Lines written while the log is hidden never show: ticking the box again clears the log.
    w->cbMonitorar->click();
    EXPECT_FALSE(w->mmMonitorar->isVisible());
    w->Monitoragem(QStringLiteral("oculta"));
    QTest::qWait(300);
    w->cbMonitorar->click();
    EXPECT_TRUE(w->mmMonitorar->toPlainText().isEmpty());
    w->Monitoragem(QStringLiteral("depois"));
    ASSERT_TRUE(esperar([&] { return !w->mmMonitorar->toPlainText().isEmpty(); }));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d: depois$"))
                    .match(w->mmMonitorar->toPlainText())
                    .hasMatch());
}

TEST_F(JanelaProducao, LoopMonitorLinesOfAnIdlePass) {
    w->cbMonitorar->click();
    iniciar();
    ASSERT_TRUE(esperarLeituras(5));
    ASSERT_TRUE(
        esperar([&] { return w->mmMonitorar->toPlainText().contains(QStringLiteral("Inicia ZeraVariaveisThread")); }));
    parar();
    const QString log = w->mmMonitorar->toPlainText();
    const QStringList esperadas = {QStringLiteral(": Inicio do Execute \"CriarQuerys\""),
                                   QStringLiteral(": Inicia While"),
                                   QStringLiteral(": Inicia ZeraVariaveisThread"),
                                   QStringLiteral(": Inicio GetValue(PLC)"),
                                   QStringLiteral(": DSR = 0 (PLC): "),
                                   QStringLiteral(": DSR = 1 (PLC): "),
                                   QStringLiteral(": \"Final GetValue result\" : valor retornado "),
                                   QStringLiteral(": Valor Retorno GetValue(PLC) Fora: ")};
    int desde = 0;
    for (const QString& e : esperadas) {
        const int i = log.indexOf(e + QLatin1Char('\n'), desde);
        ASSERT_GE(i, 0) << e.toStdString();
        desde = i;
    }
}

TEST_F(JanelaProducao, BotaoTabelaDeErrosAbreOPreviewEOLibera) {
    // The company's logo goes into the report's header each time it is generated.
    QImage logo(120, 40, QImage::Format_RGB32);
    logo.fill(Qt::darkGreen);
    QByteArray png;
    QBuffer buffer(&png);
    logo.save(&buffer, "PNG");
    conn->execute(QStringLiteral("update kavro_fis.empresa set logotipo = :l where codigo_empresa = 1"),
                  {kvtest::bound(QStringLiteral("l"), db::ParamType::Unknown, rt::Variant(png))});
    QSize logoNoRelatorio;
    int paginas = 0;
    QString status;
    QPointer<kv::TF_Preview> preview;
    kvtest::AutoCloser fechador([&](QWidget* janela) {
        if (auto* p = qobject_cast<kv::TF_Preview*>(janela)) {
            preview = p;
            paginas = p->TotalPaginas();
            status = p->L_Status->text();
            logoNoRelatorio = w->ppRListError->ppImage2.size();
        }
    });
    w->btnTabelaErros->click();
    ASSERT_EQ(fechador.count(QStringLiteral("TF_Preview")), 1);
    EXPECT_GE(paginas, 2);
    EXPECT_EQ(status, QStringLiteral("Página 1 de %1").arg(paginas));
    EXPECT_TRUE(preview.isNull());  // released when it closed
    EXPECT_EQ(w->Q_ListError.recordCount(), 30);
    EXPECT_EQ(logoNoRelatorio, QSize(120, 40));

    // Without a logo the header's image stays empty and the report still opens.
    conn->execute(QStringLiteral("update kavro_fis.empresa set logotipo = null"), {});
    w->btnTabelaErros->click();
    EXPECT_EQ(fechador.count(QStringLiteral("TF_Preview")), 2);
    EXPECT_TRUE(logoNoRelatorio.isEmpty());
}

}  // namespace
