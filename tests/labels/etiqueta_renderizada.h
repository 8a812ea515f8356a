#pragma once
// A printed label checked as the plant checks it: the ZPL is rendered to a picture offline
// (scripts/zpl-to-png.js, with the renderer that scripts/setup-zpl.sh installs into the build) and its
// barcodes are read from the picture with zbarimg (Debian's zbar-tools), as a scanner on the dock reads
// them. When the renderer or zbarimg cannot run, the reading carries the reason in `erro`: a test
// asserts it empty and so fails with that reason, never passing quietly.
#include <runtime/datetime.h>
#include <runtime/numbers.h>
#include <runtime/variant.h>
#include "../runtime/qstring_printer.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QXmlStreamReader>
#include <ostream>

#ifndef KV_ZPL_TO_PNG
#error "KV_ZPL_TO_PNG (the path of scripts/zpl-to-png.js) must be defined"
#endif
#ifndef KV_NPM_DIR
#error "KV_NPM_DIR (the build's folder of npm packages) must be defined"
#endif

namespace etiquetas {

// One barcode read from a picture. `gs1` is set when the code started with FNC1 (a GS1-128 code);
// then `dados` is the element string, a later FNC1 being the group separator (0x1D).
struct CodigoLido {
    QString tipo;  // as zbarimg names it: CODE-128, EAN-13, ...
    bool gs1 = false;
    QString dados;
};

struct EtiquetaZpl {
    QByteArray zpl;
    int dpi = 203;
};

struct LeituraEtiqueta {
    QString erro;  // empty when the label was rendered and its picture scanned
    QString png;   // the picture
    QVector<CodigoLido> codigos;
};

namespace detalhe {

inline QString saida(QProcess& p) {
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
}

// zbarimg --xml: <symbol type='CODE-128' ... modifiers='GS1'><data><![CDATA[...]]></data></symbol>.
// Older builds mark GS1 with a "]C1" prefix instead; both are taken.
inline QVector<CodigoLido> codigosDoXml(const QByteArray& xml) {
    QVector<CodigoLido> out;
    QXmlStreamReader r(xml);
    CodigoLido atual;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == QLatin1String("symbol")) {
            atual = CodigoLido{};
            atual.tipo = r.attributes().value(QLatin1String("type")).toString();
            atual.gs1 = r.attributes()
                            .value(QLatin1String("modifiers"))
                            .toString()
                            .split(QLatin1Char(' '))
                            .contains(QLatin1String("GS1"));
        } else if (r.isStartElement() && r.name() == QLatin1String("data")) {
            atual.dados = r.readElementText();
        } else if (r.isEndElement() && r.name() == QLatin1String("symbol")) {
            if (atual.dados.startsWith(QLatin1String("]C1"))) {
                atual.gs1 = true;
                atual.dados.remove(0, 3);
            }
            out.append(atual);
        }
    }
    return out;
}

}  // namespace detalhe

// Renders each label into `pasta` (etiqueta-N.zpl and etiqueta-N.png) with one run of the renderer,
// then reads the barcodes of each picture.
inline QVector<LeituraEtiqueta> lerEtiquetas(const QVector<EtiquetaZpl>& etiquetas, const QString& pasta) {
    QVector<LeituraEtiqueta> out(etiquetas.size());
    auto falhaTodas = [&](const QString& motivo) {
        for (auto& l : out) l.erro = motivo;
        return out;
    };

    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty())
        return falhaTodas(QStringLiteral(
            "node não está instalado: o renderizador de ZPL não pode rodar (scripts/setup.sh o instala)"));
    const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (zbarimg.isEmpty())
        return falhaTodas(
            QStringLiteral("zbarimg não está instalado: os códigos de barras não podem ser lidos (scripts/setup.sh "
                           "instala zbar-tools)"));
    const QString modulos = qEnvironmentVariable("KV_NPM_DIR", QStringLiteral(KV_NPM_DIR));
    if (!QFileInfo::exists(modulos + QStringLiteral("/node_modules/zpl-renderer-js/package.json")))
        return falhaTodas(
            QStringLiteral("o renderizador de ZPL não está instalado em %1 (instale-o com scripts/setup-zpl.sh %1)")
                .arg(modulos));

    QStringList args{QStringLiteral(KV_ZPL_TO_PNG), QStringLiteral("--modules"), modulos};
    for (int i = 0; i < etiquetas.size(); ++i) {
        const QString zpl = QDir(pasta).filePath(QStringLiteral("etiqueta-%1.zpl").arg(i + 1));
        QFile f(zpl);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(etiquetas[i].zpl) != etiquetas[i].zpl.size())
            return falhaTodas(QStringLiteral("não foi possível gravar %1").arg(zpl));
        f.close();
        out[i].png = QDir(pasta).filePath(QStringLiteral("etiqueta-%1.png").arg(i + 1));
        args << QStringLiteral("--dpi") << QString::number(etiquetas[i].dpi) << zpl;
    }

    QProcess render;
    render.start(node, args);
    // The renderer takes a few seconds to load; a loaded machine (sanitizer runs) takes longer.
    if (!render.waitForFinished(180000)) {
        render.kill();
        render.waitForFinished();
        return falhaTodas(QStringLiteral("o renderizador de ZPL não terminou em 3 minutos"));
    }
    const QString log = detalhe::saida(render);
    if (render.exitStatus() != QProcess::NormalExit || render.exitCode() != 0)
        return falhaTodas(
            QStringLiteral("o renderizador de ZPL falhou (código %1): %2").arg(render.exitCode()).arg(log));

    for (auto& l : out) {
        if (!QFileInfo::exists(l.png)) {
            l.erro = QStringLiteral("o renderizador de ZPL não gerou %1: %2").arg(l.png, log);
            continue;
        }
        QProcess scan;
        scan.start(zbarimg, {QStringLiteral("--quiet"), QStringLiteral("--xml"), l.png});
        if (!scan.waitForFinished(60000)) {
            scan.kill();
            scan.waitForFinished();
            l.erro = QStringLiteral("zbarimg não terminou em 1 minuto");
            continue;
        }
        // 0: codes found; 4: the picture holds none (the test then sees no code).
        const QByteArray xml = scan.readAllStandardOutput();
        if (scan.exitStatus() != QProcess::NormalExit || (scan.exitCode() != 0 && scan.exitCode() != 4)) {
            l.erro = QStringLiteral("zbarimg falhou (código %1): %2").arg(scan.exitCode()).arg(detalhe::saida(scan));
            continue;
        }
        l.codigos = detalhe::codigosDoXml(xml);
    }
    return out;
}

// One GS1 element: application identifier and its value.
struct ElementoGs1 {
    QString ai;
    QString valor;
    bool operator==(const ElementoGs1& o) const { return ai == o.ai && valor == o.valor; }
};

inline void PrintTo(const ElementoGs1& e, std::ostream* os) {
    *os << '(' << e.ai.toStdString() << ')' << e.valor.toStdString();
}

// The elements a box label's code must carry for a box lot, from the values the lot holds: GTIN, net
// weight in kg with 2 decimals (rounded half away from zero, as the weight is printed), production and
// validity dates as YYMMDD, box number.
inline QVector<ElementoGs1> elementosDoLote(const rt::Variant& gtin, const rt::Variant& peso,
                                            const rt::Variant& producao, const rt::Variant& validade,
                                            const rt::Variant& caixa) {
    auto yymmdd = [](const rt::Variant& d) { return rt::toQDate(d.toDateTime()).toString(QStringLiteral("yyMMdd")); };
    const qint64 centesimos = qRound64(rt::roundTo(peso.toFloat(), 2) * 100);
    return {{QStringLiteral("01"), gtin.toString()},
            {QStringLiteral("3102"), QStringLiteral("%1").arg(centesimos, 6, 10, QLatin1Char('0'))},
            {QStringLiteral("11"), yymmdd(producao)},
            {QStringLiteral("17"), yymmdd(validade)},
            {QStringLiteral("21"), caixa.toString()}};
}

// Splits a GS1 element string into its elements. Knows the identifiers a box label carries: fixed
// lengths (00, 01, 02, 11 to 17, 20, 310n to 369n) and variable ones (10, 21, 37, ended by the group
// separator or the end). Any other identifier, or a value of the wrong length, gives `erro`.
inline QVector<ElementoGs1> elementosGs1(const QString& dados, QString* erro) {
    QVector<ElementoGs1> out;
    const QChar gs(0x1D);
    int i = 0;
    auto falha = [&](const QString& motivo) {
        if (erro) *erro = QStringLiteral("%1 em \"%2\" (posição %3)").arg(motivo, dados).arg(i);
        return QVector<ElementoGs1>{};
    };
    while (i < dados.size()) {
        if (dados[i] == gs) {
            ++i;
            continue;
        }
        const QString dois = dados.mid(i, 2);
        QString ai;
        int fixo = 0;  // length of a fixed value; 0 for a variable one
        if (dois == QLatin1String("00")) {
            ai = dois, fixo = 18;
        } else if (dois == QLatin1String("01") || dois == QLatin1String("02")) {
            ai = dois, fixo = 14;
        } else if (dois >= QLatin1String("11") && dois <= QLatin1String("17")) {
            ai = dois, fixo = 6;
        } else if (dois == QLatin1String("20")) {
            ai = dois, fixo = 2;
        } else if (dois >= QLatin1String("31") && dois <= QLatin1String("36")) {
            ai = dados.mid(i, 4), fixo = 6;
        } else if (dois == QLatin1String("10") || dois == QLatin1String("21") || dois == QLatin1String("37")) {
            ai = dois;
        } else {
            return falha(QStringLiteral("identificador de aplicação desconhecido \"%1\"").arg(dois));
        }
        i += ai.size();
        QString valor;
        if (fixo) {
            valor = dados.mid(i, fixo);
            if (valor.size() != fixo || valor.contains(gs))
                return falha(QStringLiteral("valor do identificador (%1) com tamanho errado").arg(ai));
            i += fixo;
        } else {
            const int fim = dados.indexOf(gs, i);
            valor = dados.mid(i, fim < 0 ? -1 : fim - i);
            i = fim < 0 ? int(dados.size()) : fim + 1;
        }
        out.append({ai, valor});
    }
    if (erro) erro->clear();
    return out;
}

// The GTIN's check digit (its last digit) is the one its other digits give.
inline bool digitoGtinValido(const QString& gtin) {
    if (gtin.size() < 8 || gtin.size() > 14) return false;
    int soma = 0;
    for (int k = 0; k < gtin.size() - 1; ++k) {
        const QChar c = gtin[gtin.size() - 2 - k];
        if (!c.isDigit()) return false;
        soma += c.digitValue() * (k % 2 == 0 ? 3 : 1);
    }
    return gtin.back().isDigit() && gtin.back().digitValue() == (10 - soma % 10) % 10;
}

}  // namespace etiquetas
