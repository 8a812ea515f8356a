#pragma once
// Raw printing: a finished label text leaves the module through the printer port the workstation's
// configuration names (a device or file, a Windows port name, a network label printer, or the
// current printer as a text device).
#include <QString>

namespace kv {

// Sends one text to the printer port `porta`, written as UTF-8 and followed by CR LF. A blank text
// opens and sends nothing. Any failure to open or write raises rt::Error with
// "Problemas ao abrir conexão com a porta " + porta + " da impressora !". The Unicode mark does not
// change the bytes written.
//
// The port forms are those of SaidaImpressora with "PRN" taken as a device name: a device or file,
// COMn / LPTn (PORTAS.INI), "host:port" or "tcp://host[:port]" for a network printer, "TSPRN" for the
// current printer (each text line one printed line). Every stage is bounded in time, so a printer that
// is off gives the error within seconds.
void EnviarTextoImpressora(const QString& texto, const QString& porta, bool unicode);

}  // namespace kv
