/*
 * Cuts the character stream of a scale into frames and turns each string into a weight, a
 * stability flag and a processed flag. A string goes from processarString through a length check
 * and, in sequence mode, a sequence check, and is then read either at fixed positions or between
 * brackets. Both readers share the same history members, and a refused string restores the last
 * accepted weight and stability from them. Results are therefore members, to be read after each
 * call, and the order of comparing, storing and restoring inside a reader matters. The framing
 * methods touch only FStringSerial and their output argument.
 */
#include "U_RotinaBalanca.h"

#include <runtime/formatsettings.h>
#include <runtime/numbers.h>
#include <runtime/text.h>

namespace {

constexpr int kTamanhoQuadroPadrao = 25;      // frame length of a TCP scale without a configured length
constexpr int kTamanhoMaximoBufferSerial = 200;

QString semQuebrasDeLinha(QString s)
{
    s.remove(QLatin1Char('\r'));
    s.remove(QLatin1Char('\n'));
    return s;
}

void removerPrimeiro(QString& s, QChar c)
{
    const qsizetype i = s.indexOf(c);
    if (i >= 0)
        s.remove(i, 1);
}

// A numeric field holds nothing but digits, blanks and at most one "." (separators of the field itself
// have been taken out by the caller); signs, letters and control characters refuse it.
bool campoNumericoAceito(const QString& campo)
{
    QString semSeparador = campo;
    removerPrimeiro(semSeparador, QLatin1Char('.'));
    semSeparador.remove(QLatin1Char(' '));
    return rt::digitsOf(campo) == semSeparador;
}

// Turns a conversion error into a false result, so that damaged text is handled as a refusal. The
// output is assigned only when the conversion succeeds.
bool converter(const QString& texto, long double& valor)
{
    try {
        valor = rt::strToExtended(texto);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

void TBalanca::aplicarConfiguracao(const TParametrizacaoPeriferico& p)
{
    FPosicaoCaracterEstabilizacao = static_cast<qint16>(p.PosicoesInicioEstab);
    FCaracterPesoEstavel = p.CaracterEstab;
    FPosicaoInicioPeso = static_cast<qint16>(p.PosicoesInicioPeso);
    FTamanhoPeso = static_cast<qint16>(p.TamanhoString);
    FCasasDecimaisPeso = static_cast<qint16>(p.NumeroDecimais);
    FUtilizaEstabilizacaoBalanca = static_cast<qint16>(p.UtilizaEstabilizacaoBalanca);
    FQuantidadeVerificacoesPeso = static_cast<qint16>(p.QuantidadeVerificacaoPeso);
    FUtilizaProtocoloPrt1 = p.protocoloBalancaPrix == 1;
    // This length has two uses: the frame size cut by geraStringLeitura and the exact string size
    // demanded by processarStringPesagem. Zero turns the second check off and makes the first use
    // the default size.
    FTamanhoBuffer = static_cast<qint16>(p.TamanhoBuffer);
    FCaracterInicioString = p.CaracterInicio;
}

// Weight and stability are restored as a pair, so that a flag is not left beside a weight it was
// not computed for. The repetition counters are not touched.
void TBalanca::manterLeituraAnterior()
{
    FPeso = FPesoAnterior;
    FPesoEstavel = FPesoEstavelAnterior;
}

void TBalanca::iniciarPesagem()
{
    FPesoAnterior = 0;
    FPesoAnteriorChecagem = 0;
    FPeso = 0;
    FPesoEstavel = false;
    FStringProcessada = false;
    FPesoEstavelAnterior = false;
    FStringSerial.clear();
    FUltimaLeituraBalanca = 0;
    QuantidadeVezesPesoVerificado = 0;
    QuantidadeChecagemPeso = 0;
    // With the sequence back at zero, the first string with any other number is taken as a new
    // weighing.
    vSeqPesagemAnterior = 0;
    FLeituraNaPesagem = false;
}

// The flag is only ever raised here, so a later refused string does not undo it; iniciarPesagem
// lowers it.
void TBalanca::processarString(const QString& s)
{
    processarStringPesagem(s);
    if (FStringProcessada)
        FLeituraNaPesagem = true;
}

void TBalanca::processarStringPesagem(const QString& s)
{
    FStringProcessada = false;
    try {
        // The size is compared on the raw string, line breaks included, whereas the field
        // positions further on count without them.
        if (FTamanhoBuffer > 0 && s.size() != FTamanhoBuffer) {
            manterLeituraAnterior();
            return;
        }

        if (FFormaEnvioPeso == 1) {
            // This call also moves FPosicaoInicioPeso to just after the sequence number, so it has
            // to run before the weight field is read. An unreadable number comes back as the
            // previous one and does not open a new weighing.
            const long double sequencia = obterSequenciaPesagem(s);
            if (sequencia != vSeqPesagemAnterior) {
                // A new weighing on the scale: its first string only opens the sequence.
                FPesoAnterior = FPeso;
                FPesoEstavel = true;
                FPeso = 0;
                QuantidadeVezesPesoVerificado = 0;
                FStringProcessada = true;
                vSeqPesagemAnterior = sequencia;
                return;
            }
        }

        if (FProtocoloCapturaPeso == 2)
            processarColchetes(s);
        else
            processarPosicaoFixa(s);
    } catch (...) {
        manterLeituraAnterior();
        FStringProcessada = false;
    }
}

void TBalanca::processarPosicaoFixa(const QString& s)
{
    long double valor = 0;
    if (!lerCampoPeso(s, valor)) {
        // A damaged field is not a reading: it neither replaces the weight nor counts as a repetition.
        manterLeituraAnterior();
        return;
    }
    FPeso = valor;
    // The comparison needs the weight of the previous accepted string, which is why FPesoAnterior
    // is updated only at the end. With two verifications required, a new weight of 350 sent three
    // times counts 0, 1, 2 and becomes stable at the third string.
    if (FPeso == FPesoAnterior)
        ++QuantidadeVezesPesoVerificado;
    else
        QuantidadeVezesPesoVerificado = 0;

    if (FFormaEnvioPeso == 1)
        FPesoEstavel = true;
    else if (FUtilizaEstabilizacaoBalanca == 1)
        FPesoEstavel = obterCaracterEstabilizacao(s) == FCaracterPesoEstavel;
    else if (FUtilizaEstabilizacaoBalanca == 0)
        FPesoEstavel = QuantidadeVezesPesoVerificado >= FQuantidadeVerificacoesPeso;
    else
        FPesoEstavel = false;
    // With no verifications required, the count test above would hold for every string; this makes
    // such a setup report unstable instead. It also overrides sequence mode, and the protocol flag
    // below overrides everything before it.
    if (FQuantidadeVerificacoesPeso == 0 && FUtilizaEstabilizacaoBalanca == 0)
        FPesoEstavel = false;
    if (FUtilizaProtocoloPrt1)
        FPesoEstavel = true;

    FPesoAnterior = FPeso;
    FPesoEstavelAnterior = FPesoEstavel;
    FStringProcessada = true;
}

void TBalanca::processarColchetes(const QString& s)
{
    // Shape of a bracket string: one pair of brackets, at most one decimal point and at most one
    // "U" (unstable), which must come first.
    QString t = s;
    removerPrimeiro(t, QLatin1Char('['));
    removerPrimeiro(t, QLatin1Char(']'));
    if (t.contains(QLatin1Char('[')) || t.contains(QLatin1Char(']'))) {
        manterLeituraAnterior();
        return;
    }
    removerPrimeiro(t, QLatin1Char('.'));
    if (t.contains(QLatin1Char('.'))) {
        manterLeituraAnterior();
        return;
    }
    if (t.indexOf(QLatin1Char('U')) >= 1) {
        manterLeituraAnterior();
        return;
    }
    removerPrimeiro(t, QLatin1Char('U'));
    if (t.contains(QLatin1Char('U'))) {
        manterLeituraAnterior();
        return;
    }

    long double valor = 0;
    if (!lerPesoColchetes(s, valor)) {
        manterLeituraAnterior();
        return;
    }
    FPeso = valor;

    // A bracket weight is delivered only at its third consecutive identical value; until then the
    // delivered reading (weight and stability together) stays as it was.
    if (FPeso == FPesoAnteriorChecagem)
        ++QuantidadeChecagemPeso;
    else
        QuantidadeChecagemPeso = 0;
    FPesoAnteriorChecagem = FPeso;
    if (QuantidadeChecagemPeso >= 2) {
        FPesoAnterior = FPeso;
        FPesoEstavelAnterior = FPesoEstavel;
        FStringProcessada = true;
    } else {
        manterLeituraAnterior();
        FStringProcessada = false;
    }
}

// Separators are dropped and the decimals come from the configuration alone: "003,50" with two
// decimals becomes 00350, then 350 / 100 = 3.5. The output is written only on success.
bool TBalanca::lerCampoPeso(const QString& s, long double& valor) const
{
    QString campo = rt::copy(semQuebrasDeLinha(s), FPosicaoInicioPeso, FTamanhoPeso);
    removerPrimeiro(campo, QLatin1Char(','));
    removerPrimeiro(campo, QLatin1Char('.'));
    if (!campoNumericoAceito(campo))
        return false;
    long double lido = 0;
    if (!converter(campo, lido))
        return false;
    valor = lido / obterDivisorDecimais();
    return true;
}

long double TBalanca::obterPeso(const QString& s)
{
    long double valor = 0;
    return lerCampoPeso(s, valor) ? valor : FPesoAnterior;
}

// Two decimals give 100 and zero gives 1. A negative setting gives a fraction: -1 yields 0.1,
// which turns 35 into 350.
long double TBalanca::obterDivisorDecimais() const
{
    long double divisor = 1;
    for (int i = 0; i < FCasasDecimaisPeso; ++i)
        divisor *= 10;
    for (int i = 0; i > FCasasDecimaisPeso; --i)
        divisor /= 10;
    return divisor;
}

QString TBalanca::obterCaracterEstabilizacao(const QString& s) const
{
    return rt::copy(semQuebrasDeLinha(s), FPosicaoCaracterEstabilizacao, 1);
}

// With the number starting at position 1, "12 00350" has its blank at 3, so the indicator takes
// three characters and the weight starts at position 4. Both members are rewritten even when the
// number is then refused.
long double TBalanca::obterSequenciaPesagem(const QString& s)
{
    const QString t = semQuebrasDeLinha(s);
    // The sequence number runs up to and including the first blank after its start.
    FTamanhoIndicadorPesagem = static_cast<qint16>(
        rt::pos(QStringLiteral(" "), rt::copy(t, FPosicaoInicioIndicadorPesagem, t.size() + 1)));
    FPosicaoInicioPeso = static_cast<qint16>(FPosicaoInicioIndicadorPesagem + FTamanhoIndicadorPesagem);
    const QString campo = rt::copy(t, FPosicaoInicioIndicadorPesagem, FTamanhoIndicadorPesagem);
    long double valor = 0;
    if (!campoNumericoAceito(campo) || !converter(campo, valor))
        return vSeqPesagemAnterior;
    return valor;
}

bool TBalanca::lerPesoColchetes(const QString& s, long double& valor)
{
    QString t = semQuebrasDeLinha(s);
    removerPrimeiro(t, QLatin1Char('['));
    removerPrimeiro(t, QLatin1Char(']'));
    // The scale's point becomes the separator of the runtime's format settings, which the
    // conversion is expected to read.
    t.replace(QLatin1Char('.'), rt::formatSettings().decimalSeparator);
    const bool estavel = !t.isEmpty()
        && (t.at(0) == QLatin1Char('-') || (t.at(0) >= QLatin1Char('0') && t.at(0) <= QLatin1Char('9')));
    if (t.startsWith(QLatin1Char('U')))
        t.remove(0, 1);
    long double lido = 0;
    if (!converter(t, lido))
        return false;

    // State changes only from here on, after the conversion has succeeded, so an unreadable string
    // leaves the counters and history alone.
    FPesoEstavel = estavel;
    if (lido == FPesoAnterior)
        ++QuantidadeVezesPesoVerificado;
    else
        QuantidadeVezesPesoVerificado = 0;
    // While a new weight awaits its third string, FPesoAnterior still holds the delivered one, so
    // this count stays at 0. With one verification required, a weight is thus delivered unstable
    // at the third string and stable at the fourth.
    if (FUtilizaEstabilizacaoBalanca == 0 && QuantidadeVezesPesoVerificado < FQuantidadeVerificacoesPeso)
        FPesoEstavel = false;
    if (FQuantidadeVerificacoesPeso == 0 && FUtilizaEstabilizacaoBalanca == 0)
        FPesoEstavel = false;
    // FPeso still holds the value from before this string, because processarColchetes stores the
    // new one only after this method returns.
    FPesoAnterior = FPeso;
    valor = lido;
    return true;
}

// Calling this is not a plain query: it advances the repetition count and replaces the stability
// flag and FPesoAnterior.
long double TBalanca::obterPesoColchetes(const QString& s)
{
    long double valor = 0;
    return lerPesoColchetes(s, valor) ? valor : FPesoAnterior;
}

void TBalanca::geraStringLeituraMaisRecente(const QString& str, QString& saida)
{
    saida.clear();
    QString quadro;
    geraStringLeitura(str, quadro);
    // Each cut takes a frame out of the buffer; a cut that does not shrink it (a length setting the
    // framing cannot use) ends the poll rather than looping on the same frame.
    while (!quadro.isEmpty()) {
        // The frame is saved before the next cut, so a cut that yields nothing does not erase it.
        // With a length of 5 and "#" as start character, "#12345#67890#12" ends with 67890 in the
        // output and "#12" in the buffer.
        saida = quadro;
        const qsizetype antes = FStringSerial.size();
        quadro.clear();
        geraStringLeitura(QString(), quadro);
        if (FStringSerial.size() >= antes)
            break;
    }
}

void TBalanca::geraStringLeitura(const QString& str, QString& saida)
{
    try {
        const int n = FTamanhoBuffer > 0 ? FTamanhoBuffer : kTamanhoQuadroPadrao;
        FStringSerial += str;
        if (FStringSerial.size() < n)
            return;

        qsizetype inicio = -1;  // 0-based index of the start character
        // The range test keeps a code that does not fit in 16 bits from being narrowed to some
        // other character; such a code finds no start.
        if (FCaracterInicioString >= 0 && FCaracterInicioString <= 0xFFFF)
            inicio = FStringSerial.indexOf(QChar(static_cast<char16_t>(FCaracterInicioString)));
        if (inicio < 0) {
            saida.clear();
        } else if (FStringSerial.size() - inicio - 1 >= n) {
            // The start character is not part of the frame but is removed with it, so a cut
            // consumes n + 1 characters.
            saida = FStringSerial.mid(inicio + 1, n);
            FStringSerial.remove(0, inicio + 1 + n);
        } else {
            // An incomplete frame: drop what precedes it and wait for the rest.
            saida.clear();
            FStringSerial.remove(0, inicio);
        }

        // Text without a start character is not removed above, so this bound, which keeps the
        // newest characters, is what stops it from growing.
        if (FStringSerial.size() > kTamanhoMaximoBufferSerial)
            FStringSerial = FStringSerial.right(kTamanhoMaximoBufferSerial);
    } catch (...) {
        FStringSerial.clear();
        saida.clear();
    }
}
