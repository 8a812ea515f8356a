#pragma once
// A network label printer's host status, asked after each label so that a printer that ran out of labels
// or ribbon, stands open, paused or full is noticed at once: the operator is told, and the box is not
// left unlabelled unnoticed. The label itself counts as sent whatever the status says.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kv {

struct StatusImpressora {
    bool conhecido = false;  // the answer could be read; every flag below is false otherwise
    bool semEtiquetas = false;
    bool pausada = false;
    bool bufferCheio = false;
    bool cabecaAberta = false;
    bool semRibbon = false;
};

// Reads the printer's answer to the host-status query ~HS: three strings, each STX ... ETX CR LF.
//   1: aaa,b,c,dddd,eee,f,...  b paper out, c paused, f receive buffer full
//   2: mmm,n,o,p,...           o head up, p ribbon out
//   3: password and memory (not used)
// Flags are "0" or "1". An answer cut short, empty or with anything else in those fields is unknown
// (conhecido false), never an error: the printer may not speak this language at all.
StatusImpressora InterpretarStatusHost(const QByteArray& resposta);

// The operator's texts for the faults reported, in a fixed order; empty when there is none.
QStringList FalhasImpressora(const StatusImpressora& status);

// Asks the printer at host:porta for its host status on a connection of its own, waiting at most
// `prazoMs` for the whole answer. A printer that cannot be reached or does not answer in time gives an
// unknown status.
StatusImpressora ConsultarStatusImpressora(const QString& host, quint16 porta, int prazoMs = 1500);

// Whether this workstation asks its network printer for the status (PARAMETRO_BALANCA
// CONSULTA_STATUS_IMPRESSORA, by company and workstation name). On when the setting is 1, missing, or
// cannot be read.
bool ConsultaStatusImpressoraAtiva(const QString& dataBaseName = QStringLiteral("Data_Base"));

// After a label went to the network printer `porta` (host:port): asks for the status when the workstation
// wants it, and when a fault is reported shows the operator one standard message, on the GUI thread:
// "Impressora <porta> : " followed by the faults, one per line.
void VerificarStatusImpressora(const QString& porta, const QString& host, quint16 portaRede);

}  // namespace kv
