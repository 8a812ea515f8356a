#pragma once
// One label request: what a requester (the box flow, the error label) asks the label generator to print.
// A plain record copied by value into the generator; a requester starts from a record in which every
// field is zero, false, empty, null or Null. The control and statement references are the requester's
// and are never owned by the record (this module's requesters leave them null). Variant fields hold Null
// when a value is unknown; weights are kilograms; `long double` fields are the extended-precision values
// of the label arithmetic. The fields keep their declared order.
#include <runtime/datetime.h>
#include <runtime/variant.h>
#include <QString>
#include <QtGlobal>

class QProgressBar;
class QStatusBar;
#include <QStringList>
class QTimer;
class QWidget;

namespace db {
class Query;
}

namespace kv {

struct TEtiqueta {
    QProgressBar* BarraProgressao = nullptr;
    QStatusBar* BarraStatus = nullptr;
    db::Query* Q_Rastreabilidade = nullptr;
    db::Query* Q_Resumo = nullptr;
    db::Query* Q_BuscaPallet = nullptr;
    db::Query* Q_SaldoProducao = nullptr;
    qint32 iteracaoEtiquetas = 0;
    bool geraLoteEntrada = false;
    bool geraProducaoAutomatica = false;
    bool validaTesteira = false;
    bool seta2ViaImpressa = false;
    rt::Variant idMotivoSegundaVia;
    bool validaPcPrdRastreabilidade = false;
    bool atualizaPrateleira = false;
    bool usaSpoolImpressora = false;
    bool imprimeTesteira = false;
    bool utilizaRendimento = false;
    bool OrdemProducaoGenerica = false;
    bool retornoValidacaoTesteira = false;
    qint32 qtdEtiquetas = 0;
    bool validaQtdMinima = false;
    qint32 qtdPcMinima = 0;
    bool validaQtdMaxima = false;
    qint32 qtdPcMaxima = 0;
    bool validaPesoMinimoMaximo = false;
    long double pesoMinimo = 0;
    long double pesoMaximo = 0;
    bool ImprimePallet = false;
    double PreEtiquetaID = 0;
    double PreEtiquetaQtdePecas = 0;
    QString PreEtiquetasLeitura;
    rt::Variant idLoteEntradaGerado;
    QString origemProcessoLinha;
    QString operacaoProcessoTela;
    double sequencialProduto = 0;
    QString codigoProduto;
    QString unidadeMedidaProduto;
    QString tipoPrateleira;
    QString portaImpressora;
    qint32 qtdPC = 0;
    bool validaTara = false;
    long double tara = 0;
    long double taraEmbalagem = 0;
    long double taraCaixa = 0;
    bool validaPeso = false;
    long double pesoLiquido = 0;
    long double pesoBruto = 0;
    rt::DateTime dataProducao = 0;
    rt::DateTime dataImpressa = 0;
    bool validarDataValidade = false;
    rt::DateTime dataValidade = 0;
    rt::Variant dataAbate;
    rt::Variant dataCongelamento;
    rt::Variant sexo;
    qint32 producao = 0;
    qint32 reimpressao = 0;
    qint32 reprocessamento = 0;
    qint32 reclassificacao = 0;
    double tipoMovimento = 0;
    QString especieMovimento;
    QString numeroCaixa;
    QString codigoSif;
    double numeroLote = 0;
    double idParametroLote = 0;
    rt::Variant idLocalProducao;
    rt::Variant tipoEmbalagem;
    rt::Variant idOrdemVenda;
    rt::Variant idTabelaPcp;
    rt::Variant idItemTabelaPcp;
    rt::Variant idLoteAnteriorRep;
    QString cracha;
    rt::Variant idCarcacaPesagem;
    rt::Variant idLoteEntrada;
    qint32 banda = 0;
    long double idLinhaProducao = 0;
    rt::Variant codigoEmpresa;
    bool validaIdiomaProduto = false;
    rt::Variant idIdioma;
    double idLayoutImpressao = 0;
    double idLayoutImpressaoSecundaria = 0;
    bool imprimeCodigoFabricaCodBar = false;
    QString codigoFabricaCodBar;
    QString sqlFixaImpressao;
    rt::Variant codigoCliente;
    rt::Variant codigoProdutoSimilar;
    rt::Variant sequencialProdutoSimilar;
    rt::Variant idPallet;
    rt::Variant idGancheira;
    qint16 atualizaLoteAbate = 0;
    QString nomeTerminal;
    QStringList* listaLoteAbate = nullptr;
    double pesoPadraoReal = 0;
    bool utilizaProcessoProducao = false;
    double idProcesso = 0;
    QString agruparProcesso;
    QWidget* pnlConfirmaPesagem = nullptr;
    QTimer* TimerConfirmaPesagem = nullptr;
    double qtdeVara = 0;
    double idRecipienteIndustrial = 0;
    double taraTotalVara = 0;
    double pesoRecipiente = 0;
    db::Query* Q_EtiquetaInterna = nullptr;
    QString rastreabilidade;
    db::Query* Q_ParametrosAdicionais = nullptr;
    bool etiquetaInterna = false;
    bool atualizarQuantidadeEtiquetasInternasImpressas = false;
    QString dataBaseName;
    bool setaImpressaoClassificacaoFinalRastreabilidade = false;
    QString codigoBarrasEtiquetaInterna;
    rt::Variant idRecepcaoOrigem;
    rt::Variant idRastreioOrigem;
};

}  // namespace kv
