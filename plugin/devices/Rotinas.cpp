/*
 * Reads a workstation's scale and reader settings from the database into one structure, and uses
 * that structure to open, close, check and search for the devices. Both openers first go through
 * FecharDispositivo, which writes an open serial port's settings to an INI file; a workstation
 * with no database row reads that file back to reopen the port last used. A serial port is
 * test-opened before the real opening, so it has to be closed by then. A network scale only starts
 * connecting when opened, and VerificarConexaoBalancaIP waits for the outcome. The port search
 * probes names one after another and stores a changed result in the database.
 */
#include "Rotinas.h"

#include "Dispositivos.h"

#include <module/application.h>

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QSettings>
#include <QSignalBlocker>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <database/query.h>
#include <initializer_list>
#include <runtime/formatsettings.h>
#include <runtime/numbers.h>
#include <runtime/text.h>

namespace kv {

namespace {

const QString kTituloAdvertencia = QStringLiteral(".:: Advertência ::.");

// Baud rates each device accepts from the configuration; any other value leaves the port's rate as is.
constexpr std::initializer_list<qint32> kTaxasBalanca = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                                         19200, 38400, 56000, 57600, 115200, 128000, 256000};
// Shorter than the scales' list on purpose of configurarPorta's check: a configured 115200 is
// applied to a scale but ignored for a reader, which then keeps the rate its port object already
// had.
constexpr std::initializer_list<qint32> kTaxasLeitor = {2400, 4800, 9600, 14400, 19200, 38400};

// The port probe: up to this many waits for data, each of at most this many milliseconds: 124 ms per port,
// so a search of all twenty-one names where no scale answers holds the window for under three seconds.
// A scale is found when it sends its string at least about eight times a second, as continuous-output
// scales do.
constexpr int kTentativasTestePorta = 31;
constexpr int kEsperaTestePortaMs = 4;
// Upper limit in bytes of the single read that ends a probe; the probe needs to see some data, not
// a complete weight string.
constexpr qint64 kLeituraMaximaTestePorta = 1024;

// The network scale gets this long to finish connecting.
constexpr int kEsperaConexaoBalancaMs = 600;
// Pause between dropping a live connection and opening the next, so the scale sees the disconnection.
constexpr unsigned long kPausaReconexaoMs = 250;

// The texts keep their Windows line breaks ("\r"); a Qt label breaks lines on "\n" only.
QString textoExibido(const QString& texto)
{
    // Works on a copy, so the caller's text keeps its "\r". Each "\r" becomes one "\n", which
    // means a "\r\n" pair would be shown as two line breaks; the texts built here use a lone "\r".
    QString t = texto;
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

// The devices' warning box.
void Advertencia(const QString& texto)
{
    Application().messageBox(QMessageBox::Warning, kTituloAdvertencia, textoExibido(texto), QMessageBox::Ok);
}

// A plain warning with an OK button.
void Aviso(const QString& texto)
{
    Application().messageBox(QMessageBox::Warning, QString(), textoExibido(texto), QMessageBox::Ok);
}

// The argument is placed between quotes as given, so it serves for a serial name such as COM3 as
// well as for the "host:port" text of a network scale.
QString portaIndisponivel(const QString& porta)
{
    return QStringLiteral("Porta de Comunicação parametrizada \"") + porta +
           QStringLiteral("\" não existe ou está indisponível.");
}

const QString kDispositivoDesconhecido =
    QStringLiteral("Dispositivo desconhecido.\rEntre em contato com o suporte técnico!");

// Translates the configuration's parity into Qt's. The numeric values of the two enums are not
// assumed to match, hence the case by case mapping.
QSerialPort::Parity paridadeSerial(TParidadePeriferico p)
{
    switch (p) {
    case ppNenhum: return QSerialPort::NoParity;
    case ppPar: return QSerialPort::EvenParity;
    case ppImpar: return QSerialPort::OddParity;
    case ppMarca: return QSerialPort::MarkParity;
    case ppEspaco: return QSerialPort::SpaceParity;
    }
    // Reached when the argument holds a number outside the listed constants, which a C++ enum
    // variable can do; such a value means no parity.
    return QSerialPort::NoParity;
}

// Same scheme as paridadeSerial, with no flow control as the result for a value outside the enum.
QSerialPort::FlowControl fluxoSerial(TControleFluxo c)
{
    switch (c) {
    case cfNenhum: return QSerialPort::NoFlowControl;
    case cfHardware: return QSerialPort::HardwareControl;
    case cfSoftware: return QSerialPort::SoftwareControl;
    }
    return QSerialPort::NoFlowControl;
}

QSerialPort::StopBits bitsParadaSerial(double bits)
{
    if (bits == 1)
        return QSerialPort::OneStop;
    if (bits == 1.5)
        return QSerialPort::OneAndHalfStop;
    return QSerialPort::TwoStop;
}

// Applies a configuration to a port that is still closed: QSerialPort remembers the values and
// sets them on the device when it opens. The rate and the data bits are checked and skipped when
// not acceptable, leaving the port's previous value; stop bits, parity and flow control are set
// unconditionally, because their conversions return a valid Qt value for whatever they are given.
void configurarPorta(TComPort* porta, const QString& nome, qint32 taxa, std::initializer_list<qint32> taxas,
                     qint32 bitsDados, double bitsParada, TParidadePeriferico paridade, TControleFluxo fluxo)
{
    porta->setNome(nome);
    if (std::find(taxas.begin(), taxas.end(), taxa) != taxas.end())
        porta->setBaudRate(taxa);
    // Qt numbers its data bits constants by the bit count itself (Data5 is 5, Data8 is 8), so a
    // value in this range can be cast directly; one outside it would not be a valid constant.
    if (bitsDados >= 5 && bitsDados <= 8)
        porta->setDataBits(static_cast<QSerialPort::DataBits>(bitsDados));
    porta->setStopBits(bitsParadaSerial(bitsParada));
    porta->setParity(paridadeSerial(paridade));
    porta->setFlowControl(fluxoSerial(fluxo));
}

// Opens a configured port for reading and writing with empty buffers.
bool abrirPorta(TComPort* porta)
{
    if (!porta->open(QIODevice::ReadWrite))
        return false;
    // Discards what the system had buffered, so the first data read belongs to this opening. It
    // has to follow the open, as QSerialPort refuses to clear a closed port.
    porta->clear();
    return true;
}

// --- PORT.INI layout ---------------------------------------------------------------------------------

const QString kSecaoPorta = QStringLiteral("ComPort");

// One row of a table that pairs the word written in the INI file with a Qt constant. The constant
// is held as an int so that nomeDe and valorDe can serve three different enums.
struct Nomeado {
    const char* texto;
    int valor;
};
const Nomeado kParidades[] = {{"None", QSerialPort::NoParity},     {"Even", QSerialPort::EvenParity},
                              {"Odd", QSerialPort::OddParity},     {"Mark", QSerialPort::MarkParity},
                              {"Space", QSerialPort::SpaceParity}};
const Nomeado kFluxos[] = {{"None", QSerialPort::NoFlowControl},
                           {"Hardware", QSerialPort::HardwareControl},
                           {"Software", QSerialPort::SoftwareControl}};
// Words are stored instead of Qt's numbers because the two differ: OneAndHalfStop has the value 3
// in Qt, which would be misleading in a file next to "1" and "2".
const Nomeado kBitsParada[] = {{"1", QSerialPort::OneStop}, {"1.5", QSerialPort::OneAndHalfStop}, {"2", QSerialPort::TwoStop}};

// Taking the table by reference to an array keeps its length N known, so the loop covers it
// without a separate count. A value that is not in the table gives an empty string, which valorDe
// will not match when the file is loaded.
template <size_t N>
QString nomeDe(const Nomeado (&tabela)[N], int valor)
{
    for (const auto& n : tabela)
        if (n.valor == valor)
            return QString::fromLatin1(n.texto);
    return {};
}

// The reverse of nomeDe, ignoring letter case. `valor` is written only when the word is found; on
// false it still holds what it had before, so a caller must test the result before using it.
template <size_t N>
bool valorDe(const Nomeado (&tabela)[N], const QString& texto, int& valor)
{
    for (const auto& n : tabela)
        if (texto.compare(QLatin1String(n.texto), Qt::CaseInsensitive) == 0) {
            valor = n.valor;
            return true;
        }
    return false;
}

// Joins the two parts without adding a separator, so a `pasta` passed in must end with one. An
// empty `pasta` stands for the working folder, whose path already ends in "/".
QString caminhoArquivo(const QString& pasta, const QString& arquivo)
{
    return (pasta.isEmpty() ? PastaTemporaria() : pasta) + arquivo;
}

}  // namespace

// --- word mappings -------------------------------------------------------------------------------------

TParidadePeriferico ParidadePorPalavra(const QString& palavra)
{
    const QString p = rt::upperCase(palavra);
    if (p == QStringLiteral("NENHUM"))
        return ppNenhum;
    if (p == QStringLiteral("PAR"))
        return ppPar;
    if (p == QStringLiteral("ÍMPAR"))
        return ppImpar;
    if (p == QStringLiteral("MARCA"))
        return ppMarca;
    // Not only the word for space parity arrives here: an unknown or empty word does too.
    return ppEspaco;
}

// Unlike the parity words, an unknown or empty word here means no flow control.
TControleFluxo ControleFluxoPorPalavra(const QString& palavra)
{
    const QString c = rt::upperCase(palavra);
    if (c == QStringLiteral("HARDWARE"))
        return cfHardware;
    if (c == QStringLiteral("SOFTWARE"))
        return cfSoftware;
    return cfNenhum;
}

// --- configuration -------------------------------------------------------------------------------------

TParametrizacaoPeriferico CarregarParametrizacaoPeriferico(int codigoEmpresa, const QString& nomeEstacao,
                                                           int itemBalanca)
{
    // Parametrizado is set to true only after a row has been found, so a result returned early
    // tells the openers to fall back on the saved INI file.
    TParametrizacaoPeriferico r;
    db::Query q(QStringLiteral("Data_Base"));
    q.addSql(QStringLiteral("SELECT /*ROTINASBALANCA*/"));
    // For columns written this way the value of the chosen scale item (PBI) wins, and the
    // station's general value (P) fills in where the item has none. With SLEEP 200 on the station
    // and null on the item the result is 200; with 50 on the item it is 50.
    q.addSql(QStringLiteral("       NVL(PBI.ARMAZENA_BUFFER, P.ARMAZENA_BUFFER) ARMAZENA_BUFFER,"));
    q.addSql(QStringLiteral("       NVL(B.NOME_MODELO_BALANCA, P.BALANCA) NOME_MODELO_BALANCA,"));
    // The routine comes from the scale model alone; a model without one, or a station with no
    // scale item, gets 'G'.
    q.addSql(QStringLiteral("       NVL(B.ROTINA, 'G') ROTINA,"));
    q.addSql(QStringLiteral("       NVL(PBI.PORTA, P.PORTA) PORTA,"));
    q.addSql(QStringLiteral("       NVL(PBI.SLEEP, P.SLEEP) SLEEP,"));
    q.addSql(QStringLiteral("       NVL(PBI.CARACTER_ESTAB, P.CARACTER_ESTAB) CARACTER_ESTAB,"));
    q.addSql(QStringLiteral("       NVL(PBI.CARACTER_ZERADA, P.CARACTER_ZERADA) CARACTER_ZERADA,"));
    q.addSql(QStringLiteral("       NVL(PBI.MASCARA_STRING_PESO, P.MASCARA_STRING_PESO) MASCARA_STRING_PESO,"));
    q.addSql(QStringLiteral("       NVL(PBI.UTILIZA_ESTABILIZACAO_BALANCA, P.UTILIZA_ESTABILIZACAO_BALANCA) UTILIZA_ESTABILIZACAO_BALANCA,"));
    q.addSql(QStringLiteral("       P.UTILIZA_ESTABILIZACAO_BALANCAO,"));
    // No station value stands behind this one: an item without a buffer size counts as 0.
    q.addSql(QStringLiteral("       NVL(PBI.TAMANHO_BUFFER, 0) TAMANHO_BUFFER,"));
    q.addSql(QStringLiteral("       NVL(PBI.TAMANHO_STRING, P.TAMANHO_STRING) TAMANHO_STRING,"));
    q.addSql(QStringLiteral("       NVL(PBI.NUMERO_DECIMAIS, P.NUMERO_DECIMAIS) NUMERO_DECIMAIS,"));
    q.addSql(QStringLiteral("       NVL(PBI.INICIO_STRING, P.INICIO_STRING) INICIO_STRING,"));
    q.addSql(QStringLiteral("       NVL(PBI.FIM_STRING, P.FIM_STRING) FIM_STRING,"));
    q.addSql(QStringLiteral("       NVL(PBI.POSICOES_PESO, P.POSICOES_PESO) POSICOES_PESO,"));
    q.addSql(QStringLiteral("       NVL(PBI.POSICOES_ESTAB, P.POSICOES_ESTAB) POSICOES_ESTAB,"));
    q.addSql(QStringLiteral("       NVL(PBI.QUANTIDADE_VERIFICACAO_PESO, P.QUANTIDADE_VERIFICACAO_PESO) QUANTIDADE_VERIFICACAO_PESO,"));
    q.addSql(QStringLiteral("       NVL(PBI.VARIACAO_VERIFICACAO_PESO, P.VARIACAO_VERIFICACAO_PESO) VARIACAO_VERIFICACAO_PESO,"));
    q.addSql(QStringLiteral("       NVL(PBI.BITS_SEGUNDOS, P.BITS_SEGUNDOS) BITS_SEGUNDOS,"));
    q.addSql(QStringLiteral("       NVL(PBI.BITS_DADOS, P.BITS_DADOS) BITS_DADOS,"));
    q.addSql(QStringLiteral("       NVL(PBI.BITS_PARADA, P.BITS_PARADA) BITS_PARADA,"));
    q.addSql(QStringLiteral("       NVL(PBI.PARIDADE, P.PARIDADE) PARIDADE,"));
    q.addSql(QStringLiteral("       NVL(PBI.CONTROLE_FLUXO, P.CONTROLE_FLUXO) CONTROLE_FLUXO,"));
    q.addSql(QStringLiteral("       NVL(PBI.INTERVALO_PESO, P.INTERVALO_PESO) INTERVALO_PESO,"));
    q.addSql(QStringLiteral("       NVL(PBI.CASAS_DECIMAIS_ARREDONDA_PESO, P.CASAS_DECIMAIS_ARREDONDA_PESO) CASAS_DECIMAIS_ARREDONDA_PESO,"));
    // The readers' settings exist on the station row only, so they are the same whichever scale
    // item is chosen.
    q.addSql(QStringLiteral("       P.PORTA_LEITOR, P.TIPO_LEITOR, P.STRING_INICIO_LEITOR, P.STRING_FIM_LEITOR,"));
    q.addSql(QStringLiteral("       P.BITS_SEGUNDOS_LEITOR, P.BITS_DADOS_LEITOR, P.BITS_PARADA_LEITOR, P.PARIDADE_LEITOR,"));
    q.addSql(QStringLiteral("       P.CONTROLE_FLUXO_LEITOR, P.ENVIAR_FEEDBACK_LEITOR_SERIAL,"));
    // These three fall back on the scale model (B) instead of the station, because they describe
    // how that model sends its weight.
    q.addSql(QStringLiteral("       NVL(PBI.FORMA_ENVIO_PESO, B.FORMA_ENVIO_PESO) FORMA_ENVIO_PESO,"));
    q.addSql(QStringLiteral("       NVL(PBI.POSICAO_INICIO_SEQ_PESAGEM, B.POSICAO_INICIO_SEQ_PESAGEM) POSICAO_INICIO_SEQ_PESAGEM,"));
    q.addSql(QStringLiteral("       NVL(PBI.TAMANHO_SEQ_PESAGEM, B.TAMANHO_SEQ_PESAGEM) TAMANHO_SEQ_PESAGEM,"));
    q.addSql(QStringLiteral("       P.ATIVA_LEITOR_2, P.PORTA_LEITOR_2, P.TIPO_LEITOR_2, P.STRING_INICIO_LEITOR_2,"));
    q.addSql(QStringLiteral("       P.STRING_FIM_LEITOR_2, P.BITS_SEGUNDOS_LEITOR_2, P.BITS_DADOS_LEITOR_2, P.BITS_PARADA_LEITOR_2,"));
    q.addSql(QStringLiteral("       P.PARIDADE_LEITOR_2, P.CONTROLE_FLUXO_LEITOR_2, P.ENV_FEEDBACK_LEITOR_SERIAL_2,"));
    q.addSql(QStringLiteral("       P.TAMANHO_STRING_LEITOR_2,"));
    q.addSql(QStringLiteral("       P.PORTA_LEITOR_PH, P.TIPO_LEITOR_PH, P.BITS_SEGUNDOS_LEITOR_PH, P.BITS_DADOS_LEITOR_PH,"));
    q.addSql(QStringLiteral("       P.BITS_PARADA_LEITOR_PH, P.PARIDADE_LEITOR_PH, P.CONTROLE_FLUXO_LEITOR_PH, P.UTILIZA_LEITOR_PH,"));
    q.addSql(QStringLiteral("       P.STRING_INICIO_LEITOR_PH, P.STRING_FIM_LEITOR_PH, P.TAMANHO_MEDICAO_PH,"));
    q.addSql(QStringLiteral("       P.POSICAO_INICIO_MEDICAO_PH, P.NUMERO_DECIMAIS_MEDICAO_PH, P.TAMANHO_STRING_LEITOR_PH,"));
    q.addSql(QStringLiteral("       P.USA_SPOOL_IMPRESSAO_ETIQUETA, P.TERMINAL_SEM_PORTA_SERIAL, P.UTILIZA_RFID,"));
    q.addSql(QStringLiteral("       P.EQUIP_CLAS_UTILIZA, P.EQUIP_CLAS_CONFIRMACAO_AUTO, P.EQUIP_CLAS_CARC_INI_STR,"));
    q.addSql(QStringLiteral("       P.EQUIP_CLAS_CARC_FIM_STR, P.EQUIP_CLAS_PORTA, P.EQUIP_CLAS_BITS_SEGUNDOS,"));
    q.addSql(QStringLiteral("       P.EQUIP_CLAS_BITS_DADOS, P.EQUIP_CLAS_BITS_PARADA, P.EQUIP_CLAS_PARIDADE,"));
    q.addSql(QStringLiteral("       P.EQUIP_CLAS_CONTROLE_FLUXO, P.EQUIP_CLAS_INICIO_TOUCINHO, P.EQUIP_CLAS_TAMANHO_TOUCINHO,"));
    q.addSql(QStringLiteral("       P.EQUIP_CLAS_INICIO_LOMBO, P.EQUIP_CLAS_TAMANHO_LOMBO, P.EQUIP_CLAS_INICIO_PCM,"));
    q.addSql(QStringLiteral("       P.EQUIP_CLAS_TAMANHO_PCM, P.TROCAR_PROD_BALANCA_ZERADA,"));
    // Taken from the item with no fallback, so they are null when the station has no item.
    q.addSql(QStringLiteral("       PBI.COMANDO_LEITURA_BALANCA, PBI.PROTOCOLO_CAPTURA_PESO,"));
    q.addSql(QStringLiteral("       P.PORTA_IMPRESSORA_1, P.PORTA_IMPRESSORA_2,"));
    q.addSql(QStringLiteral("       PBI.COMUNICACAO, PBI.IP, PBI.IP_PORTA, P.TERMINAL_DIF, PBI.DETECTAR_PORTA_SERIAL,"));
    q.addSql(QStringLiteral("       PBI.ID_PARAMETRO_BALANCA_ITEM, P.ID_PARAMETRO_BALANCA"));
    q.addSql(QStringLiteral("  FROM KAVRO_PCP.PARAMETRO_BALANCA P"));
    // Left joins keep a station that has no scale items: its row still comes back, with the PBI
    // and B columns null, and the NVL expressions above then yield the station's values.
    q.addSql(QStringLiteral("  LEFT JOIN KAVRO_PCP.PARAMETRO_BALANCA_ITEM PBI ON P.ID_PARAMETRO_BALANCA = PBI.ID_PARAMETRO_BALANCA"));
    q.addSql(QStringLiteral("  LEFT JOIN KAVRO_PCP.BALANCA B ON PBI.ID_BALANCA = B.ID_BALANCA"));
    q.addSql(QStringLiteral(" WHERE P.ESTACAO = :NOME_ESTACAO"));
    q.addSql(QStringLiteral("   AND P.CODIGO_EMPRESA = :CODIGO_EMPRESA"));
    // Item 0 means that no particular scale was asked for. With any other number the item must
    // exist under this station, otherwise the query is empty and the station counts as not
    // configured.
    if (itemBalanca != 0) {
        q.addSql(QStringLiteral("   AND PBI.ID_PARAMETRO_BALANCA_ITEM = :ITEM_BALANCA"));
    } else {
        // NVL accepts an item whose PADRAO was never filled in, and also the station row without
        // an item, where the left join makes PADRAO null. A plain PBI.PADRAO = 1 would lose both.
        q.addSql(QStringLiteral("   AND NVL(PBI.PADRAO, 1) = 1"));
        // Does not narrow the result. It keeps the parameter in the statement, so that the
        // assignment of ITEM_BALANCA below applies to both forms of the query.
        q.addSql(QStringLiteral("   AND :ITEM_BALANCA = :ITEM_BALANCA"));
    }
    q.paramByName(QStringLiteral("NOME_ESTACAO")).setAsString(nomeEstacao);
    q.paramByName(QStringLiteral("CODIGO_EMPRESA")).setAsInteger(codigoEmpresa);
    q.paramByName(QStringLiteral("ITEM_BALANCA")).setAsInteger(itemBalanca);
    q.open();
    if (q.isEmpty())
        return r;

    // The helpers below read from the query's current record through references, so they must not
    // outlive `q`. Each one fixes how a column is converted, which leaves the assignments as a
    // plain list of member and column.
    auto f = [&q](const char* nome) -> db::Field& { return q.fieldByName(QString::fromLatin1(nome)); };
    auto texto = [&](const char* nome) { return f(nome).asString(); };
    auto maiusculo = [&](const char* nome) { return rt::upperCase(f(nome).asString()); };
    // Keeps the first character of a longer value; an empty value stays empty.
    auto primeiro = [&](const char* nome) { return f(nome).asString().left(1); };
    auto inteiro = [&](const char* nome) { return static_cast<qint32>(f(nome).asInteger()); };
    // Narrows to 16 bits, so a column read with it has to stay within -32768 to 32767.
    auto curto = [&](const char* nome) { return static_cast<qint16>(f(nome).asInteger()); };
    auto real = [&](const char* nome) { return f(nome).asFloat(); };
    // True for exactly 1; 0, 2 and other numbers all count as no.
    auto um = [&](const char* nome) { return f(nome).asInteger() == 1; };
    auto paridade = [&](const char* nome) { return ParidadePorPalavra(f(nome).asString()); };
    auto fluxo = [&](const char* nome) { return ControleFluxoPorPalavra(f(nome).asString()); };

    r.Parametrizado = true;
    r.ArmazenaBuffer = um("ARMAZENA_BUFFER");
    r.Balanca = maiusculo("NOME_MODELO_BALANCA");
    r.TipoRotinaBalanca = maiusculo("ROTINA");
    // Upper case suits the port lookup, which ignores letter case for mapped names and COMn, and
    // also finds a path such as /DEV/TTYUSB0 in the file system.
    r.PortaComunicacao = maiusculo("PORTA");
    r.TempoEspera = inteiro("SLEEP");
    r.CaracterEstab = primeiro("CARACTER_ESTAB");
    r.CaracterOsc = primeiro("CARACTER_ZERADA");
    r.MascaraStringPeso = texto("MASCARA_STRING_PESO");
    r.UtilizaEstabilizacaoBalanca = inteiro("UTILIZA_ESTABILIZACAO_BALANCA");
    r.UtilizaEstabilizacaoBalancao = inteiro("UTILIZA_ESTABILIZACAO_BALANCAO");
    r.TamanhoBuffer = inteiro("TAMANHO_BUFFER");
    r.TamanhoString = inteiro("TAMANHO_STRING");
    r.NumeroDecimais = inteiro("NUMERO_DECIMAIS");
    // The scale's start and end are kept as numbers, whereas the readers' start and stop further
    // down are texts that go straight to the packet splitter.
    r.CaracterInicio = inteiro("INICIO_STRING");
    r.CaracterFim = inteiro("FIM_STRING");
    r.PosicoesInicioPeso = inteiro("POSICOES_PESO");
    r.PosicoesInicioEstab = inteiro("POSICOES_ESTAB");
    r.QuantidadeVerificacaoPeso = inteiro("QUANTIDADE_VERIFICACAO_PESO");
    r.VariacaoVerificacaoPeso = inteiro("VARIACAO_VERIFICACAO_PESO");
    r.BitsSegundos = inteiro("BITS_SEGUNDOS");
    r.BitsDados = inteiro("BITS_DADOS");
    r.BitsParada = real("BITS_PARADA");
    r.Paridade = paridade("PARIDADE");
    r.ControleFluxo = fluxo("CONTROLE_FLUXO");
    r.IntervaloPeso = inteiro("INTERVALO_PESO");
    r.PortaComunicacaoLeitor = maiusculo("PORTA_LEITOR");
    r.TipoLeitor = texto("TIPO_LEITOR");
    r.StringInicioLeitor = texto("STRING_INICIO_LEITOR");
    r.StringFimLeitor = texto("STRING_FIM_LEITOR");
    r.BitsSegundosLeitor = inteiro("BITS_SEGUNDOS_LEITOR");
    r.BitsDadosLeitor = inteiro("BITS_DADOS_LEITOR");
    r.BitsParadaLeitor = real("BITS_PARADA_LEITOR");
    r.ParidadeLeitor = paridade("PARIDADE_LEITOR");
    r.ControleFluxoLeitor = fluxo("CONTROLE_FLUXO_LEITOR");
    r.EnviarFeedBackLeitorSerial = inteiro("ENVIAR_FEEDBACK_LEITOR_SERIAL");
    r.FormaEnvioPeso = inteiro("FORMA_ENVIO_PESO");
    r.PosicaoInicioIndicadorPesagem = inteiro("POSICAO_INICIO_SEQ_PESAGEM");
    r.TamanhoIndicadorPesagem = inteiro("TAMANHO_SEQ_PESAGEM");
    r.AtivaLeitor2 = inteiro("ATIVA_LEITOR_2");
    r.PortaComunicacaoLeitor2 = maiusculo("PORTA_LEITOR_2");
    r.TipoLeitor2 = texto("TIPO_LEITOR_2");
    r.StringInicioLeitor2 = texto("STRING_INICIO_LEITOR_2");
    r.StringFimLeitor2 = texto("STRING_FIM_LEITOR_2");
    r.BitsSegundosLeitor2 = inteiro("BITS_SEGUNDOS_LEITOR_2");
    r.BitsDadosLeitor2 = inteiro("BITS_DADOS_LEITOR_2");
    r.BitsParadaLeitor2 = real("BITS_PARADA_LEITOR_2");
    r.ParidadeLeitor2 = paridade("PARIDADE_LEITOR_2");
    r.ControleFluxoLeitor2 = fluxo("CONTROLE_FLUXO_LEITOR_2");
    r.EnviarFeedBackLeitorSerial2 = inteiro("ENV_FEEDBACK_LEITOR_SERIAL_2");
    r.PortaComunicacaoLeitorPH = maiusculo("PORTA_LEITOR_PH");
    r.TipoLeitorPH = texto("TIPO_LEITOR_PH");
    r.BitsSegundosLeitorPH = inteiro("BITS_SEGUNDOS_LEITOR_PH");
    r.BitsDadosLeitorPH = inteiro("BITS_DADOS_LEITOR_PH");
    r.BitsParadaLeitorPH = real("BITS_PARADA_LEITOR_PH");
    r.ParidadeLeitorPH = paridade("PARIDADE_LEITOR_PH");
    r.ControleFluxoLeitorPH = fluxo("CONTROLE_FLUXO_LEITOR_PH");
    r.TerminalPossuiLeitorPH = inteiro("UTILIZA_LEITOR_PH");
    r.StringInicioLeitorPH = texto("STRING_INICIO_LEITOR_PH");
    r.StringFimLeitorPH = texto("STRING_FIM_LEITOR_PH");
    r.TamanhoMedicaoPH = inteiro("TAMANHO_MEDICAO_PH");
    r.PosicaoInicioMedicaoPH = inteiro("POSICAO_INICIO_MEDICAO_PH");
    r.NumeroDecimaisMedicaoPH = inteiro("NUMERO_DECIMAIS_MEDICAO_PH");
    r.UsaSpoolImpressaoEtiqueta = um("USA_SPOOL_IMPRESSAO_ETIQUETA");
    r.TerminalSemPortaSerial = inteiro("TERMINAL_SEM_PORTA_SERIAL");
    r.utilizaRFID = inteiro("UTILIZA_RFID");
    r.EquipClasConfirmacaoAuto = um("EQUIP_CLAS_CONFIRMACAO_AUTO");
    r.EquipClasCarcIniStr = texto("EQUIP_CLAS_CARC_INI_STR");
    r.EquipClasCarcFimStr = texto("EQUIP_CLAS_CARC_FIM_STR");
    r.EquipClasPortaComunicacao = maiusculo("EQUIP_CLAS_PORTA");
    r.EquipClasBitsSegundos = inteiro("EQUIP_CLAS_BITS_SEGUNDOS");
    r.EquipClasBitsDados = inteiro("EQUIP_CLAS_BITS_DADOS");
    r.EquipClasBitsParada = inteiro("EQUIP_CLAS_BITS_PARADA");
    r.EquipClasParidade = paridade("EQUIP_CLAS_PARIDADE");
    r.EquipClasControleFluxo = fluxo("EQUIP_CLAS_CONTROLE_FLUXO");
    r.PosicaoInicialToucinho = curto("EQUIP_CLAS_INICIO_TOUCINHO");
    r.TamanhoToucinho = curto("EQUIP_CLAS_TAMANHO_TOUCINHO");
    r.PosicaoInicialLombo = curto("EQUIP_CLAS_INICIO_LOMBO");
    r.TamanhoLombo = curto("EQUIP_CLAS_TAMANHO_LOMBO");
    r.PosicaoCarneMagra = curto("EQUIP_CLAS_INICIO_PCM");
    r.TamanhoCarneMagra = curto("EQUIP_CLAS_TAMANHO_PCM");
    r.ComandoLeituraPrix = curto("COMANDO_LEITURA_BALANCA");
    // Filled from the same column as protocoloCapturaPeso below, so the two members hold the same
    // number after loading.
    r.protocoloBalancaPrix = curto("PROTOCOLO_CAPTURA_PESO");
    r.trocarProdBalancaZerada = curto("TROCAR_PROD_BALANCA_ZERADA");
    r.protocoloCapturaPeso = curto("PROTOCOLO_CAPTURA_PESO");
    // The printer ports are kept as written, without the change to upper case that the serial port
    // names get.
    r.portaImpressora1 = texto("PORTA_IMPRESSORA_1");
    r.portaImpressora2 = texto("PORTA_IMPRESSORA_2");
    r.balancaComunicacao = texto("COMUNICACAO");
    r.balancaIP = texto("IP");
    r.balancaIpPorta = inteiro("IP_PORTA");
    r.terminalDIF = curto("TERMINAL_DIF");
    r.detectar_porta_serial = curto("DETECTAR_PORTA_SERIAL");
    // Kept as a variant so that null survives: GravarPortaSerialBalanca passes a missing item on
    // as null, which an integer could not tell from 0.
    r.id_parametro_balanca_item = f("ID_PARAMETRO_BALANCA_ITEM").asVariant();
    r.id_parametro_balanca = f("ID_PARAMETRO_BALANCA").asVariant();
    return r;
}

// --- opening and closing ---------------------------------------------------------------------------------

bool AbrirPortaBalanca(QObject* dispositivo, const TParametrizacaoPeriferico& parametros)
{
    const QString pasta = PastaTemporaria();
    auto* socket = qobject_cast<TClientSocket*>(dispositivo);
    // Must be noted before the close below, which leaves the socket unconnected; it decides
    // whether the pause before reconnecting is needed.
    const bool conectado = socket && socket->state() != QAbstractSocket::UnconnectedState;
    // Comes first for two reasons: PortaSerialDisponivel could not open a port still held here,
    // and closing an open port saves its settings, which the branch without configuration then
    // loads.
    FecharDispositivo(dispositivo);

    if (auto* porta = qobject_cast<TComPort*>(dispositivo)) {
        try {
            QString nome = parametros.PortaComunicacao;
            if (parametros.Parametrizado) {
                configurarPorta(porta, nome, parametros.BitsSegundos, kTaxasBalanca, parametros.BitsDados,
                                parametros.BitsParada, parametros.Paridade, parametros.ControleFluxo);
            } else {
                // A workstation without configuration reopens the port last used, with its settings.
                CarregarConfiguracaoPorta(porta, pasta, kArquivoConfiguracaoPorta);
                nome = porta->nome();
            }
            // An empty name, from the configuration or from a missing INI file, ends in false
            // without a warning; a name whose device cannot be opened is reported to the user.
            if (!nome.isEmpty()) {
                if (PortaSerialDisponivel(nome))
                    return abrirPorta(porta);
                Advertencia(portaIndisponivel(nome));
            }
        } catch (...) {
        }
        return false;
    }

    if (socket) {
        try {
            // Waits only when a connection was really dropped, so a first connection is not
            // delayed. The sleep blocks the calling thread.
            if (conectado)
                QThread::msleep(kPausaReconexaoMs);
            socket->Host = parametros.balancaIP;
            socket->Port = parametros.balancaIpPorta;
            socket->Open();
        } catch (const std::exception& e) {
            // An rt::Error carries its message as a QString and is shown as it is; the text of
            // other standard exceptions is plain bytes and is decoded as UTF-8.
            const auto* erro = dynamic_cast<const rt::Error*>(&e);
            Advertencia(QStringLiteral("Não foi possível abrir a porta de comunicação \"") + parametros.balancaIP +
                        QLatin1Char(':') + QString::number(parametros.balancaIpPorta) + QLatin1Char('\r') +
                        (erro ? erro->message() : QString::fromUtf8(e.what())));
        }
        return false;
    }

    Advertencia(kDispositivoDesconhecido);
    return false;
}

// Opens a serial reader and, when `pacote` is given, ties it to the port so that the reader's
// texts arrive already cut. Unlike AbrirPortaBalanca, an empty port name also produces the
// unavailable port warning, because it goes through the same availability test.
bool AbrirPortaLeitor(QObject* dispositivo, TComDataPacket* pacote, const TParametrizacaoPeriferico& parametros)
{
    const QString pasta = PastaTemporaria();
    auto* porta = qobject_cast<TComPort*>(dispositivo);
    if (!porta) {
        Advertencia(kDispositivoDesconhecido);
        return false;
    }
    // Frees the device before the test open below, which would otherwise find it busy with this
    // very port object.
    FecharDispositivo(porta);
    QString nome = parametros.PortaComunicacaoLeitor;
    if (!parametros.Parametrizado) {
        CarregarConfiguracaoPorta(porta, pasta, kArquivoConfiguracaoPorta);
        nome = porta->nome();
    }
    if (!PortaSerialDisponivel(nome)) {
        Advertencia(portaIndisponivel(nome));
        return false;
    }
    try {
        if (parametros.Parametrizado)
            configurarPorta(porta, nome, parametros.BitsSegundosLeitor, kTaxasLeitor, parametros.BitsDadosLeitor,
                            parametros.BitsParadaLeitor, parametros.ParidadeLeitor, parametros.ControleFluxoLeitor);
        // The splitter is linked and given its delimiters before the port opens, so the first
        // block received is already cut by the right start and stop texts. Each of the three calls
        // also empties what the splitter had pending.
        if (pacote) {
            pacote->setComPort(porta);
            pacote->setStartString(parametros.StringInicioLeitor);
            pacote->setStopString(parametros.StringFimLeitor);
        }
        return abrirPorta(porta);
    } catch (...) {
        return false;
    }
}

// Closes a serial port or any kind of Qt socket and can be called again on a closed one; null or
// another type is ignored, since both casts then give null. For a serial port the settings are
// saved only if it was open, so a repeated close leaves the file as it was.
void FecharDispositivo(QObject* dispositivo)
{
    if (auto* porta = qobject_cast<TComPort*>(dispositivo)) {
        if (!porta->isOpen())
            return;
        try {
            // Has to come before the close so that the file describes the port as it was used. The
            // empty folder argument selects the working folder, the same one the openers load
            // from.
            SalvarConfiguracaoPorta(porta, QString(), kArquivoConfiguracaoPorta);
        } catch (...) {
        }
        // Drops unread and unsent data while the port is still open, as clearing needs an open
        // port.
        porta->clear();
        porta->close();
        return;
    }
    if (auto* socket = qobject_cast<QAbstractSocket*>(dispositivo)) {
        try {
            if (socket->state() != QAbstractSocket::UnconnectedState) {
                // A polite disconnect may stay in the closing state while data waits to be
                // written. The abort that follows ends it at once, so the socket is unconnected
                // when the function returns and can be opened again.
                socket->disconnectFromHost();
                if (socket->state() != QAbstractSocket::UnconnectedState)
                    socket->abort();
            }
            socket->close();
        } catch (...) {
        }
    }
}

// Writes the port's current settings in the form CarregarConfiguracaoPorta reads. A null port is
// ignored, and an exception is swallowed so that a failed save cannot prevent the port from being
// closed.
void SalvarConfiguracaoPorta(TComPort* porta, const QString& pasta, const QString& arquivo)
{
    if (!porta)
        return;
    try {
        QSettings ini(caminhoArquivo(pasta, arquivo), QSettings::IniFormat);
        ini.beginGroup(kSecaoPorta);
        // The configured name is stored, not the device it led to, so the next opening resolves it
        // afresh and follows a changed mapping or adapter.
        ini.setValue(QStringLiteral("Port"), porta->nome());
        ini.setValue(QStringLiteral("BaudRate"), porta->baudRate());
        ini.setValue(QStringLiteral("DataBits"), static_cast<int>(porta->dataBits()));
        ini.setValue(QStringLiteral("StopBits"), nomeDe(kBitsParada, porta->stopBits()));
        ini.setValue(QStringLiteral("Parity"), nomeDe(kParidades, porta->parity()));
        ini.setValue(QStringLiteral("FlowControl"), nomeDe(kFluxos, porta->flowControl()));
        ini.endGroup();
        // Writes the file now instead of leaving it to the destructor, inside the reach of the try
        // block.
        ini.sync();
    } catch (...) {
    }
}

// Takes over each setting on its own: one that is missing or not valid leaves the port's current
// value, and a missing file leaves the port untouched. The port should be closed, as a new name
// takes effect at the next open.
void CarregarConfiguracaoPorta(TComPort* porta, const QString& pasta, const QString& arquivo)
{
    const QString caminho = caminhoArquivo(pasta, arquivo);
    if (!porta || !QFileInfo::exists(caminho))
        return;
    QSettings ini(caminho, QSettings::IniFormat);
    ini.beginGroup(kSecaoPorta);
    if (ini.contains(QStringLiteral("Port")))
        porta->setNome(ini.value(QStringLiteral("Port")).toString());
    bool ok = false;
    const int taxa = ini.value(QStringLiteral("BaudRate")).toInt(&ok);
    // `ok` is false for a missing key as well as for text that is no number, so neither reaches
    // the port. The rates accepted here are not limited to the devices' lists.
    if (ok && taxa > 0)
        porta->setBaudRate(taxa);
    const int bits = ini.value(QStringLiteral("DataBits")).toInt(&ok);
    if (ok && bits >= 5 && bits <= 8)
        porta->setDataBits(static_cast<QSerialPort::DataBits>(bits));
    int valor = 0;
    // A missing key gives an empty text, which matches no table entry, so the setting stays as it
    // was.
    if (valorDe(kBitsParada, ini.value(QStringLiteral("StopBits")).toString(), valor))
        porta->setStopBits(static_cast<QSerialPort::StopBits>(valor));
    if (valorDe(kParidades, ini.value(QStringLiteral("Parity")).toString(), valor))
        porta->setParity(static_cast<QSerialPort::Parity>(valor));
    if (valorDe(kFluxos, ini.value(QStringLiteral("FlowControl")).toString(), valor))
        porta->setFlowControl(static_cast<QSerialPort::FlowControl>(valor));
}

// Finds out by really opening the device for reading and writing, then closing it again. A port
// already open elsewhere, in this program too, counts as unavailable, so callers close their own
// port first. True describes the moment of the test; the real opening can still fail and has its
// own result.
bool PortaSerialDisponivel(const QString& nomePorta)
{
    const QString dispositivo = NomeDispositivoPorta(nomePorta);
    if (dispositivo.isEmpty())
        return false;
    // QSerialPort opens without sharing: it takes the port's lock file and sets exclusive mode.
    QSerialPort teste;
    teste.setPortName(dispositivo);
    if (!teste.open(QIODevice::ReadWrite))
        return false;
    teste.close();
    return true;
}

// Waits for a connection started by TClientSocket::Open and warns the user if it is not there. A
// socket already connected returns true without waiting, and one that is not connecting at all
// goes straight to the warning.
bool VerificarConexaoBalancaIP(TClientSocket* socket)
{
    if (!socket)
        return false;
    if (socket->state() == QAbstractSocket::HostLookupState || socket->state() == QAbstractSocket::ConnectingState) {
        // A local event loop lets the connection progress while this function waits. Other events
        // of the thread are handled too, so slots elsewhere may run before it returns. Connection,
        // error or the time limit ends the loop, whichever comes first.
        QEventLoop espera;
        QTimer prazo;
        prazo.setSingleShot(true);
        QObject::connect(&prazo, &QTimer::timeout, &espera, &QEventLoop::quit);
        QObject::connect(socket, &QAbstractSocket::connected, &espera, &QEventLoop::quit);
        QObject::connect(socket, &QAbstractSocket::errorOccurred, &espera, &QEventLoop::quit);
        prazo.start(kEsperaConexaoBalancaMs);
        espera.exec();
    }
    // The loop does not say why it ended, so the socket's state decides. An attempt that ran out
    // of time is reported as unavailable but is not aborted here.
    if (socket->Active())
        return true;
    Advertencia(portaIndisponivel(socket->Host + QLatin1Char(':') + QString::number(socket->Port)));
    return false;
}

// --- the port search ---------------------------------------------------------------------------------------

QString TestarPortaSerial(TComPort* porta, const QString& nomePorta)
{
    // Closed directly and not through FecharDispositivo, so that the names tried in a search do
    // not overwrite the saved settings.
    porta->close();
    porta->setNome(nomePorta);
    if (!porta->open(QIODevice::ReadWrite))
        return {};
    // The probe reads the port itself: a packet splitter linked to it must not take the data first.
    const QSignalBlocker bloqueio(porta);
    for (int i = 0; i < kTentativasTestePorta; ++i) {
        // Returns as soon as data arrives, so a talking scale is found sooner than the full wait.
        // Its result is not needed: the read that follows gives an empty array when nothing came.
        porta->waitForReadyRead(kEsperaTestePortaMs);
        const QByteArray dados = porta->read(kLeituraMaximaTestePorta);
        if (!dados.isEmpty())
            return QString::fromLatin1(dados);
    }
    return {};
}

// Does nothing unless the configuration asks for the search with the value 1. Any data received
// counts as the scale answering; the content is not examined.
void DetectarPortaSerialBalanca(const TParametrizacaoPeriferico& parametros, TComPort* porta)
{
    if (parametros.detectar_porta_serial != 1 || !porta)
        return;
    QString encontrada;
    // The port's present name goes first, so a scale that has not moved costs a single probe. An
    // empty name fails to open and leads on to the numbered names.
    if (!TestarPortaSerial(porta, porta->nome()).isEmpty()) {
        encontrada = porta->nome();
    } else {
        for (int n = 1; n <= 20; ++n) {
            const QString nome = QStringLiteral("COM%1").arg(n);
            if (!TestarPortaSerial(porta, nome).isEmpty()) {
                encontrada = nome;
                break;
            }
        }
    }
    if (encontrada.isEmpty()) {
        Aviso(QStringLiteral("Atenção! Balança não localizada! Verifique se a Balança está ligada e conectada na "
                             "Estação de Trabalho!!"));
        return;
    }
    // The database is written only when the name differs. With COM3 configured and the scale heard
    // on COM3 nothing is stored; heard on COM5, the item's port becomes COM5.
    if (encontrada != parametros.PortaComunicacao)
        GravarPortaSerialBalanca(parametros, encontrada);
}

// Hands the new port to a database procedure for the scale item the configuration was loaded from.
// A blank name is ignored, so a stored port cannot be replaced by an empty one here.
void GravarPortaSerialBalanca(const TParametrizacaoPeriferico& parametros, const QString& nomePorta)
{
    if (rt::trim(nomePorta).isEmpty())
        return;
    db::Query q(QStringLiteral("Data_Base"));
    q.addSql(QStringLiteral("BEGIN"));
    q.addSql(QStringLiteral("  kavro_pcp.pkg_parametro_balanca_item.setar_porta_serial_balanca(:p_id_parametro_balanca_item, :p_porta);"));
    q.addSql(QStringLiteral("END;"));
    db::Param& item = q.paramByName(QStringLiteral("p_id_parametro_balanca_item"));
    // The type is stated explicitly because the parameter may be sent as null, and a null has no
    // value to show its type.
    item.setDataType(db::ParamType::Float);
    if (parametros.id_parametro_balanca_item.isNull())
        item.clear();
    else
        item.setAsFloat(parametros.id_parametro_balanca_item.toFloat());
    q.paramByName(QStringLiteral("p_porta")).setAsString(nomePorta);
    q.execSQL();
}

// --- small helpers -------------------------------------------------------------------------------------------

QString PastaTemporaria()
{
    const QString temporaria = QDir::tempPath();
    const QString pasta = temporaria.isEmpty() ? QStringLiteral("/tmp/KAVRO/")
                                               : QDir(temporaria).filePath(QStringLiteral("VALQENOR")) + QLatin1Char('/');
    QDir().mkpath(pasta);
    return pasta;
}

QString SomenteNumeros(const QString& texto)
{
    return rt::digitsOf(texto);
}

// Removes the grouping characters before parsing and returns `padrao` when the rest is not a
// number. With a decimal comma, "1.234,5" is parsed as "1234,5"; with a decimal point and a comma
// for thousands, "1,234.5" is parsed as "1234.5".
double TextoParaNumero(const QString& texto, double padrao)
{
    const rt::FormatSettings& fs = rt::formatSettings();
    QString t = texto;
    // With a decimal comma each point is taken as grouping, whatever the thousands separator is,
    // so "12.5" is read as 125. In the other case the thousands separator is removed only if it
    // differs from the decimal one, which would otherwise be lost.
    if (fs.decimalSeparator == QLatin1Char(','))
        t.remove(QLatin1Char('.'));
    else if (fs.thousandSeparator != fs.decimalSeparator)
        t.remove(fs.thousandSeparator);
    double valor = 0;
    return rt::tryStrToFloat(t, valor) ? valor : padrao;
}

}  // namespace kv
