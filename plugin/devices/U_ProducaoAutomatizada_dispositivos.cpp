// The production window's handlers of the reader and scale devices: each keeps the last text received
// in the window's buffer, from which the acquisition thread takes it.
#include "window/U_ProducaoAutomatizada.h"

#include <QTcpSocket>
#include <runtime/formatsettings.h>
#include <runtime/text.h>

namespace kv {

void TF_ProducaoAutomatizada::DataPacketLeitorPacket(const QString& Str) { vRetornoComPortLeitor.set(rt::trim(Str)); }

void TF_ProducaoAutomatizada::DataPacketBalancaPacket(const QString& Str) { vRetornoComPortBalanca.set(rt::trim(Str)); }

void TF_ProducaoAutomatizada::ssClientBalancaRead(QTcpSocket* Socket) {
    if (!Socket) return;
    const QByteArray dados = Socket->readAll();
    // The scale sends 8-bit characters.
    if (!dados.isEmpty()) vRetornossClientBalanca.anexar(QString::fromLatin1(dados), MaxTextoBalancaIP);
}

void TF_ProducaoAutomatizada::ssClientBalancaError(int ErrorCode) { (void)ErrorCode; }

void TF_ProducaoAutomatizada::setarDecimalSeparator(QChar separador) {
    rt::FormatSettings& fs = rt::formatSettings();
    fs.decimalSeparator = separador;
    fs.thousandSeparator = separador == QLatin1Char(',') ? QLatin1Char('.') : QLatin1Char(',');
}

}  // namespace kv
