#pragma once
// The workstation's peripheral configuration (scale, barcode readers, pH meter, classification
// equipment, printers) and the routines that open, probe and close the weighing devices.
//
// Everything here runs on the GUI thread: the devices are created and opened while the acquisition
// thread is being constructed, and their data handlers run there too. The header needs nothing but Qt
// Core so that the scale string parser, which takes its settings from the record, can include it.
#include <runtime/variant.h>

#include <QString>
#include <QtGlobal>

class QObject;

namespace kv {

class TComPort;
class TComDataPacket;
class TClientSocket;

enum TParidadePeriferico { ppNenhum, ppPar, ppImpar, ppMarca, ppEspaco };
enum TControleFluxo { cfNenhum, cfHardware, cfSoftware };

// Word mappings of the configuration columns (letter case ignored).
// "NENHUM", "PAR", "ÍMPAR", "MARCA"; any other word, empty included, is space parity.
TParidadePeriferico ParidadePorPalavra(const QString& palavra);
// "NENHUM", "HARDWARE", "SOFTWARE"; any other word is no flow control.
TControleFluxo ControleFluxoPorPalavra(const QString& palavra);

// One workstation and scale item, copied by value. The comments name the column the loader reads:
// PBI→P is the item's column with the workstation row's as fall-back, P the workstation row only,
// PBI the item only, B the scale model.
struct TParametrizacaoPeriferico {
    bool Parametrizado = false;                  // the load statement returned a row
    bool ArmazenaBuffer = false;                 // ARMAZENA_BUFFER = 1 (PBI→P)
    QString Balanca;                             // NVL(B.NOME_MODELO_BALANCA, P.BALANCA), upper case
    QString TipoRotinaBalanca;                   // NVL(B.ROTINA, 'G'), upper case; "G" = generic parser
    QString PortaComunicacao;                    // PORTA (PBI→P), upper case; the scale's serial port
    qint32 TempoEspera = 0;                      // SLEEP (PBI→P): ms before each scale string is parsed
    QString CaracterEstab;                       // CARACTER_ESTAB (PBI→P), first character: stable weight
    QString CaracterOsc;                         // CARACTER_ZERADA (PBI→P), first character
    QString MascaraStringPeso;                   // MASCARA_STRING_PESO (PBI→P)
    qint32 UtilizaEstabilizacaoBalanca = 1;      // (PBI→P) 1 = stability from the stability character
    qint32 UtilizaEstabilizacaoBalancao = 1;     // P
    qint32 TamanhoBuffer = 0;                    // NVL(PBI.TAMANHO_BUFFER, 0): exact string length, 0 = any
    qint32 TamanhoString = 0;                    // TAMANHO_STRING (PBI→P): length of the weight field
    qint32 NumeroDecimais = 0;                   // NUMERO_DECIMAIS (PBI→P): implied decimals
    qint32 CaracterInicio = 0;                   // INICIO_STRING (PBI→P): code opening a string, 0 = none
    qint32 CaracterFim = 0;                      // FIM_STRING (PBI→P): code closing a string, 0 = none
    qint32 PosicoesInicioPeso = 0;               // POSICOES_PESO (PBI→P): 1-based
    qint32 PosicoesInicioEstab = 0;              // POSICOES_ESTAB (PBI→P): 1-based
    qint32 QuantidadeVerificacaoPeso = 0;        // QUANTIDADE_VERIFICACAO_PESO (PBI→P)
    double VariacaoVerificacaoPeso = 0;          // VARIACAO_VERIFICACAO_PESO (PBI→P), read as an integer
    qint32 BitsSegundos = 0;                     // BITS_SEGUNDOS (PBI→P): baud rate of the scale
    qint32 BitsDados = 0;                        // BITS_DADOS (PBI→P)
    double BitsParada = 0;                       // BITS_PARADA (PBI→P): 1, 1.5 or 2
    TParidadePeriferico Paridade = ppNenhum;     // PARIDADE (PBI→P)
    TControleFluxo ControleFluxo = cfNenhum;     // CONTROLE_FLUXO (PBI→P)
    qint32 IntervaloPeso = 0;                    // INTERVALO_PESO (PBI→P)
    QString PortaComunicacaoLeitor;              // P.PORTA_LEITOR, upper case
    QString TipoLeitor;                          // P.TIPO_LEITOR
    QString StringInicioLeitor;                  // P.STRING_INICIO_LEITOR: text opening a reader packet
    QString StringFimLeitor;                     // P.STRING_FIM_LEITOR: text closing a reader packet
    qint32 BitsSegundosLeitor = 0;               // P.BITS_SEGUNDOS_LEITOR
    qint32 BitsDadosLeitor = 0;                  // P.BITS_DADOS_LEITOR
    double BitsParadaLeitor = 0;                 // P.BITS_PARADA_LEITOR
    TParidadePeriferico ParidadeLeitor = ppNenhum;  // P.PARIDADE_LEITOR
    TControleFluxo ControleFluxoLeitor = cfNenhum;  // P.CONTROLE_FLUXO_LEITOR
    qint32 EnviarFeedBackLeitorSerial = 0;       // P.ENVIAR_FEEDBACK_LEITOR_SERIAL
    qint32 FormaEnvioPeso = 0;                   // NVL(PBI, B).FORMA_ENVIO_PESO: 1 = weighing sequence
    qint32 PosicaoInicioIndicadorPesagem = 0;    // NVL(PBI, B).POSICAO_INICIO_SEQ_PESAGEM
    qint32 TamanhoIndicadorPesagem = 0;          // NVL(PBI, B).TAMANHO_SEQ_PESAGEM
    qint32 AtivaLeitor2 = 0;                     // P.ATIVA_LEITOR_2
    QString PortaComunicacaoLeitor2;             // P.PORTA_LEITOR_2, upper case
    QString TipoLeitor2;                         // P.TIPO_LEITOR_2
    QString StringInicioLeitor2;                 // P.STRING_INICIO_LEITOR_2
    QString StringFimLeitor2;                    // P.STRING_FIM_LEITOR_2
    qint32 BitsSegundosLeitor2 = 0;              // P.BITS_SEGUNDOS_LEITOR_2
    qint32 BitsDadosLeitor2 = 0;                 // P.BITS_DADOS_LEITOR_2
    double BitsParadaLeitor2 = 0;                // P.BITS_PARADA_LEITOR_2
    TParidadePeriferico ParidadeLeitor2 = ppNenhum;  // P.PARIDADE_LEITOR_2
    TControleFluxo ControleFluxoLeitor2 = cfNenhum;  // P.CONTROLE_FLUXO_LEITOR_2
    qint32 EnviarFeedBackLeitorSerial2 = 0;      // P.ENV_FEEDBACK_LEITOR_SERIAL_2
    QString PortaComunicacaoLeitorPH;            // P.PORTA_LEITOR_PH, upper case
    QString TipoLeitorPH;                        // P.TIPO_LEITOR_PH
    qint32 BitsSegundosLeitorPH = 0;             // P.BITS_SEGUNDOS_LEITOR_PH
    qint32 BitsDadosLeitorPH = 0;                // P.BITS_DADOS_LEITOR_PH
    double BitsParadaLeitorPH = 0;               // P.BITS_PARADA_LEITOR_PH
    TParidadePeriferico ParidadeLeitorPH = ppNenhum;  // P.PARIDADE_LEITOR_PH
    TControleFluxo ControleFluxoLeitorPH = cfNenhum;  // P.CONTROLE_FLUXO_LEITOR_PH
    qint32 TerminalPossuiLeitorPH = 0;           // P.UTILIZA_LEITOR_PH
    QString StringInicioLeitorPH;                // P.STRING_INICIO_LEITOR_PH
    QString StringFimLeitorPH;                   // P.STRING_FIM_LEITOR_PH
    qint32 TamanhoMedicaoPH = 0;                 // P.TAMANHO_MEDICAO_PH
    qint32 PosicaoInicioMedicaoPH = 0;           // P.POSICAO_INICIO_MEDICAO_PH
    qint32 NumeroDecimaisMedicaoPH = 0;          // P.NUMERO_DECIMAIS_MEDICAO_PH
    bool UsaSpoolImpressaoEtiqueta = false;      // P.USA_SPOOL_IMPRESSAO_ETIQUETA = 1
    qint32 TerminalSemPortaSerial = 0;           // P.TERMINAL_SEM_PORTA_SERIAL: non-zero = no serial port
    qint32 utilizaRFID = 0;                      // P.UTILIZA_RFID
    bool EquipClasConfirmacaoAuto = false;       // P.EQUIP_CLAS_CONFIRMACAO_AUTO = 1
    QString EquipClasCarcIniStr;                 // P.EQUIP_CLAS_CARC_INI_STR
    QString EquipClasCarcFimStr;                 // P.EQUIP_CLAS_CARC_FIM_STR
    QString EquipClasPortaComunicacao;           // P.EQUIP_CLAS_PORTA, upper case
    qint32 EquipClasBitsSegundos = 0;            // P.EQUIP_CLAS_BITS_SEGUNDOS
    qint32 EquipClasBitsDados = 0;               // P.EQUIP_CLAS_BITS_DADOS
    double EquipClasBitsParada = 0;              // P.EQUIP_CLAS_BITS_PARADA, read as an integer
    TParidadePeriferico EquipClasParidade = ppNenhum;  // P.EQUIP_CLAS_PARIDADE
    TControleFluxo EquipClasControleFluxo = cfNenhum;  // P.EQUIP_CLAS_CONTROLE_FLUXO
    qint16 PosicaoInicialToucinho = 0;           // P.EQUIP_CLAS_INICIO_TOUCINHO
    qint16 TamanhoToucinho = 0;                  // P.EQUIP_CLAS_TAMANHO_TOUCINHO
    qint16 PosicaoInicialLombo = 0;              // P.EQUIP_CLAS_INICIO_LOMBO
    qint16 TamanhoLombo = 0;                     // P.EQUIP_CLAS_TAMANHO_LOMBO
    qint16 PosicaoCarneMagra = 0;                // P.EQUIP_CLAS_INICIO_PCM
    qint16 TamanhoCarneMagra = 0;                // P.EQUIP_CLAS_TAMANHO_PCM
    qint16 ComandoLeituraPrix = 0;               // PBI.COMANDO_LEITURA_BALANCA
    qint16 protocoloBalancaPrix = 0;             // PBI.PROTOCOLO_CAPTURA_PESO: 1 = every weight is stable
    qint16 trocarProdBalancaZerada = 0;          // P.TROCAR_PROD_BALANCA_ZERADA
    qint16 protocoloCapturaPeso = 0;             // PBI.PROTOCOLO_CAPTURA_PESO (same column as above)
    QString portaImpressora1;                    // P.PORTA_IMPRESSORA_1
    QString portaImpressora2;                    // P.PORTA_IMPRESSORA_2
    QString balancaComunicacao;                  // PBI.COMUNICACAO: "S" serial scale, "I" scale on TCP/IP
    QString balancaIP;                           // PBI.IP
    // PBI.IP_PORTA. Held as a 32-bit value: TCP ports go up to 65535 and a 16-bit field would turn the
    // upper half into negative numbers.
    qint32 balancaIpPorta = 0;
    qint16 terminalDIF = 0;                      // P.TERMINAL_DIF
    qint16 detectar_porta_serial = 0;            // PBI.DETECTAR_PORTA_SERIAL: 1 = search COM1..COM20
    rt::Variant id_parametro_balanca_item;       // PBI.ID_PARAMETRO_BALANCA_ITEM (number, Null = none)
    rt::Variant id_parametro_balanca;            // P.ID_PARAMETRO_BALANCA (number, Null = none)
};

// Name of the file, in the working folder, that keeps the settings of the last serial port closed.
inline const QString kArquivoConfiguracaoPorta = QStringLiteral("PORT.INI");

// Loads the configuration of a workstation's scale item (0 = the workstation's default item). With no
// row the defaults come back with Parametrizado false. Database errors propagate.
TParametrizacaoPeriferico CarregarParametrizacaoPeriferico(int codigoEmpresa, const QString& nomeEstacao,
                                                           int itemBalanca);

// Configures and opens the scale's device: a serial port (TComPort), true when it was opened, or the
// network scale's socket (TClientSocket), whose connection goes on in the background (false). A missing
// or busy port, a socket that cannot start and a device of another kind are shown to the operator.
bool AbrirPortaBalanca(QObject* dispositivo, const TParametrizacaoPeriferico& parametros);
// Configures and opens the barcode reader's serial port and links the packet splitter to it.
bool AbrirPortaLeitor(QObject* porta, TComDataPacket* pacote, const TParametrizacaoPeriferico& parametros);
// Closes a serial port (saving its settings to PORT.INI first) or a socket; anything else is left alone.
void FecharDispositivo(QObject* dispositivo);
// Writes the port's settings to pasta + arquivo (empty folder: the working folder). Errors are ignored.
void SalvarConfiguracaoPorta(TComPort* porta, const QString& pasta, const QString& arquivo);
// Reads settings written by SalvarConfiguracaoPorta into the port; a missing file or key changes nothing.
void CarregarConfiguracaoPorta(TComPort* porta, const QString& pasta, const QString& arquivo);
// True when the port exists and can be opened exclusively right now (it is closed again at once).
bool PortaSerialDisponivel(const QString& nomePorta);
// Lets the socket's connection finish (up to 600 ms, events processed); warns when it is not connected.
bool VerificarConexaoBalancaIP(TClientSocket* socket);
// When the item asks for it, searches the serial ports for the scale (its own port, then COM1 to COM20)
// and stores the port that answered when it differs from the configured one.
void DetectarPortaSerialBalanca(const TParametrizacaoPeriferico& parametros, TComPort* porta);
// Reopens the port under the name and returns the first text that arrives within the poll window.
QString TestarPortaSerial(TComPort* porta, const QString& nomePorta);
// Stores the port name for the record's scale item in the database (nothing for a blank name).
void GravarPortaSerialBalanca(const TParametrizacaoPeriferico& parametros, const QString& nomePorta);

// The module's working folder (PORT.INI, temporary label files), with a trailing "/"; created if missing.
QString PastaTemporaria();
// The characters "0" to "9" of the text, in order.
QString SomenteNumeros(const QString& texto);
// Text with thousands separators to a number; the default when the text is not a number.
double TextoParaNumero(const QString& texto, double padrao);

}  // namespace kv
