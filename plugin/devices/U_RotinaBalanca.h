#pragma once
// Scale string parser: turns the text a scale sends into a weight, a stable flag and a processed flag,
// keeping the history that confirms a weight by repetition and that stands in for a damaged string.
// One instance per acquisition thread; it is touched by that thread only.
//
// It never raises and never shows anything: a string it cannot use leaves the previous reading in place.
//
// Each box is weighed from nothing: iniciarPesagem, called when the box's weighing window opens, forgets
// the stream buffer, the weight, its stability and the repetition, bracket and sequence history, so that
// no reading of an earlier box can stand in for this one. Within one weighing the history smooths a
// noisy scale as before: a refused string keeps the weighing's last accepted weight. FLeituraNaPesagem
// tells whether the weighing has had an accepted string at all; until it has, FPeso is no weight.
#include <runtime/datetime.h>

#include <QString>
#include <QtGlobal>

// The parser takes its settings from the workstation's peripheral configuration record.
#include "Rotinas.h"
using kv::TParametrizacaoPeriferico;

class TBalanca {
public:
    TBalanca() = default;  // every field zero, empty or false

    // Copies the parser settings of the workstation's configuration (Integer values narrowed to 16 bits).
    // The string layout selectors (sequence mode, bracket protocol) keep their current values.
    void aplicarConfiguracao(const TParametrizacaoPeriferico& p);

    // Parses one raw scale string; callers then read FPeso, FPesoEstavel and FStringProcessada.
    void processarString(const QString& s);
    // Opens the weighing of a new box: every reading, the history and the stream buffer are forgotten;
    // the configuration (and the layout selectors) stays.
    void iniciarPesagem();
    // TCP scales: appends the received text to the stream buffer and cuts the next frame into `saida`.
    // `saida` is left as it was while the buffer holds less than one frame length.
    void geraStringLeitura(const QString& str, QString& saida);
    // TCP scales, one poll: appends what arrived since the last poll and cuts every complete frame, so
    // that `saida` is the newest one (empty when none is complete) and older frames never pile up. An
    // incomplete frame at the end stays in the buffer for the next poll.
    void geraStringLeituraMaisRecente(const QString& str, QString& saida);

    // Internal steps, public for the thread's diagnostics.
    long double obterPeso(const QString& s);
    QString obterCaracterEstabilizacao(const QString& s) const;
    long double obterDivisorDecimais() const;
    long double obterSequenciaPesagem(const QString& s);
    long double obterPesoColchetes(const QString& s);

    // Configuration and state, in declaration order of the original record.
    qint16 FPosicaoCaracterEstabilizacao = 0;
    QString FCaracterPesoEstavel;
    qint16 FPosicaoInicioPeso = 0;
    qint16 FTamanhoPeso = 0;
    qint16 FCasasDecimaisPeso = 0;
    qint16 FUtilizaEstabilizacaoBalanca = 0;
    qint16 FQuantidadeVerificacoesPeso = 0;
    long double FPesoAnterior = 0;
    long double FPesoAnteriorChecagem = 0;
    long double FPeso = 0;
    bool FPesoEstavel = false;
    bool FStringProcessada = false;
    bool FPesoEstavelAnterior = false;
    bool FUtilizaProtocoloPrt1 = false;
    qint16 FProtocoloCapturaPeso = 0;  // 2 = bracket protocol
    QString FStringSerial;
    qint32 FCaracterInicioString = 0;
    rt::DateTime FUltimaLeituraBalanca = 0;
    qint16 FTamanhoBuffer = 0;
    qint16 FFormaEnvioPeso = 0;  // 1 = weighing sequence number in the string
    qint16 FPosicaoInicioIndicadorPesagem = 0;
    qint16 FTamanhoIndicadorPesagem = 0;
    qint32 QuantidadeVezesPesoVerificado = 0;
    qint32 QuantidadeChecagemPeso = 0;
    long double vSeqPesagemAnterior = 0;
    // A string of the current weighing produced a reading (FStringProcessada was true once since
    // iniciarPesagem): FPeso is then the weighing's last accepted weight; before that, no weight at all.
    bool FLeituraNaPesagem = false;

private:
    void manterLeituraAnterior();
    void processarStringPesagem(const QString& s);
    bool lerCampoPeso(const QString& s, long double& valor) const;
    bool lerPesoColchetes(const QString& s, long double& valor);
    void processarColchetes(const QString& s);
    void processarPosicaoFixa(const QString& s);
};
