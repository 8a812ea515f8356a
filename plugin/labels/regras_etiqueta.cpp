// The pure rules of a box label (see the header). The ZPL filling is done in two steps: the placeholders
// become markers first, following the placeholder rules column by column, so that no value can ever be
// read as a placeholder of a later column; then each marker gets its value, written the way ZPL prints
// data as data in the place where the marker stands.
#include "labels/regras_etiqueta.h"

#include "module/database_utilities.h"

#include <runtime/errors.h>
#include <runtime/numbers.h>
#include <runtime/text.h>

#include <algorithm>

namespace kv {

long double TaraEtiqueta(double p_tara, double p_pesoCarretilha, double p_pesoGancheira, double peso_embalagem_agregado,
                         double taraAgregada) {
    auto R = [](double v) { return rt::roundTo(v, 3); };
    const double semCarretilha = R(R(p_tara) - R(p_pesoCarretilha));
    const double semGancheira = R(semCarretilha - R(p_pesoGancheira));
    const double semEmbalagem = R(semGancheira - R(peso_embalagem_agregado));
    return static_cast<long double>(semEmbalagem) + static_cast<long double>(R(taraAgregada));
}

TEspecieEtiqueta EspecieEtiqueta(const TEspecieEntrada& e) {
    TEspecieEtiqueta r;
    r.v_especieReprocessamento =
        e.v_especieReprocessamento.isEmpty() ? QStringLiteral("REP") : e.v_especieReprocessamento;
    r.v_especieReclassificacao =
        e.v_especieReclassificacao.isEmpty() ? QStringLiteral("RCL") : e.v_especieReclassificacao;
    r.tipoMovimento = e.tipo_movimento;
    if (e.reprocessa || e.operacao_lote == QLatin1String("RP")) {
        r.especieMovimento = r.v_especieReprocessamento;
        if (!e.parametroReprocessamento.isNull()) r.tipoMovimento = e.parametroReprocessamento.toFloat();
    } else if (e.reclassifica || e.operacao_lote == QLatin1String("RC")) {
        r.especieMovimento = r.v_especieReclassificacao;
        if (!e.parametroReclassificacao.isNull()) r.tipoMovimento = e.parametroReclassificacao.toFloat();
    } else {
        r.especieMovimento = e.v_especieMovimento;
    }
    return r;
}

namespace {

// A date plus a number of days that may be missing: the label cannot be made without it.
rt::DateTime somarDias(rt::DateTime data, const rt::Variant& dias) {
    if (dias.isNull())
        throw rt::ConvertError(
            QStringLiteral("Validade da etiqueta não calculada: o produto não tem dias de validade."));
    return data + dias.toFloat();
}

}  // namespace

TDatasEtiqueta DatasEtiqueta(const TDatasEntrada& e) {
    const bool especial = e.Operacao == QLatin1String("RE") || e.Origem == QLatin1String("T");
    TDatasEtiqueta r;
    if (especial) {
        r.dataValidade = somarDias(e.p_data, e.dias_validade);
    } else if (!e.data_validade.isNull()) {
        r.dataValidade = e.data_validade.toDateTime();
    } else if (!e.dias_validade.isNull() && e.dias_validade.toFloat() > 0) {
        r.dataValidade = somarDias(e.p_data, e.dias_validade);
    } else {
        r.dataValidade = somarDias(e.p_data, e.diasValidadeProduto ? e.diasValidadeProduto() : rt::Variant());
    }

    if (!especial && !e.data_abate.isNull() && !e.v_imprime_data_abate_reprocesso)
        r.dataAbate = e.data_abate;
    else if (e.v_imprime_data_abate_reprocesso)
        r.dataAbate = e.data_abate_linha;

    if (!especial && !e.dias_congelamento.isNull() && e.dias_congelamento.toFloat() > 0)
        r.dataCongelamento = rt::Variant::fromDate(e.p_data + e.dias_congelamento.toFloat());
    if (!especial) r.sexo = rt::Variant(e.sexo.toString());
    return r;
}

double NumeroLoteEtiqueta(const QString& numero_lote) {
    try {
        return rt::strToFloat(rt::trim(numero_lote), rt::formatSettings());
    } catch (const rt::Error&) {
        return 0;
    }
}

// ---- ZPL templates ------------------------------------------------------------------------------

namespace {

// Markers: two Unicode non-characters, which no text typed in a layout holds, around the marker's index.
const QChar kInicioMarca(0xFDD0);
const QChar kFimMarca(0xFDD1);

struct TValorMarcado {
    QString texto;
    bool zpl = false;  // placed as ZPL code
};

QString marca(int indice) { return kInicioMarca + QString::number(indice) + kFimMarca; }

// The characters a value may not bring into a label as they are.
bool prefixoZPL(QChar c) { return c == QLatin1Char('^') || c == QLatin1Char('~'); }

QString semMarcas(QString s) {
    s.remove(kInicioMarca);
    s.remove(kFimMarca);
    return s;
}

// `c` in the hexadecimal form of a ^FH field: the indicator and the character's UTF-8 bytes.
QString emHexadecimal(QChar c, QChar indicador) {
    QString r;
    for (char b : QString(c).toUtf8())
        r += indicador + QStringLiteral("%1").arg(static_cast<uchar>(b), 2, 16, QLatin1Char('0')).toUpper();
    return r;
}

// A value inside a ^FH field: prefixes and the indicator itself in hexadecimal.
QString escaparCampo(const QString& valor, QChar indicador) {
    QString r;
    r.reserve(valor.size());
    for (QChar c : valor) r += (prefixoZPL(c) || c == indicador) ? emHexadecimal(c, indicador) : QString(c);
    return r;
}

QString semPrefixos(QString valor) {
    valor.remove(QLatin1Char('^'));
    valor.remove(QLatin1Char('~'));
    return valor;
}

// The data of one field: from just after ^FD (or ^FV) to the next prefix of the template.
struct TCampoZPL {
    int comando = 0;  // position of "^FD"
    int inicio = 0;   // first character of the data
    int fim = 0;      // one past the data
    bool temFH = false;
    QChar indicador = QLatin1Char('_');
};

bool comandoEm(const QString& s, int i, const char* nome) {
    return i + 2 < s.size() && s.at(i) == QLatin1Char('^') &&
           s.mid(i + 1, 2).compare(QLatin1String(nome), Qt::CaseInsensitive) == 0;
}

QVector<TCampoZPL> camposZPL(const QString& s) {
    QVector<TCampoZPL> campos;
    int inicioFormato = 0;  // the field's commands start after the last ^FS
    for (int i = 0; i < s.size(); ++i) {
        if (comandoEm(s, i, "FS")) {
            inicioFormato = i + 3;
            continue;
        }
        if (!comandoEm(s, i, "FD") && !comandoEm(s, i, "FV")) continue;
        TCampoZPL c;
        c.comando = i;
        c.inicio = i + 3;
        c.fim = c.inicio;
        while (c.fim < s.size() && !prefixoZPL(s.at(c.fim))) ++c.fim;
        for (int j = inicioFormato; j + 3 <= i; ++j) {
            if (!comandoEm(s, j, "FH")) continue;
            c.temFH = true;
            const int k = j + 3;
            if (k < i && !prefixoZPL(s.at(k)) && !s.at(k).isSpace()) c.indicador = s.at(k);
        }
        campos << c;
        i = c.fim - 1;
    }
    return campos;
}

// The part s[de, ate) outside any field, its markers replaced.
void copiarForaDeCampo(QString& saida, const QString& s, int de, int ate, const QVector<TValorMarcado>& valores) {
    for (int i = de; i < ate; ++i) {
        if (s.at(i) != kInicioMarca) {
            saida += s.at(i);
            continue;
        }
        const int fim = s.indexOf(kFimMarca, i);
        const TValorMarcado& v = valores.at(s.mid(i + 1, fim - i - 1).toInt());
        saida += v.zpl ? v.texto : semPrefixos(v.texto);
        i = fim;
    }
}

// One field's data, its markers replaced; `hexadecimal`: the field is (or becomes) a ^FH field.
QString dadosDoCampo(const QString& s, const TCampoZPL& c, const QVector<TValorMarcado>& valores, bool hexadecimal,
                     bool escaparTexto) {
    QString saida;
    for (int i = c.inicio; i < c.fim; ++i) {
        const QChar ch = s.at(i);
        if (ch != kInicioMarca) {
            saida += (escaparTexto && ch == c.indicador) ? emHexadecimal(ch, c.indicador) : QString(ch);
            continue;
        }
        const int fim = s.indexOf(kFimMarca, i);
        const TValorMarcado& v = valores.at(s.mid(i + 1, fim - i - 1).toInt());
        saida += v.zpl ? v.texto : (hexadecimal ? escaparCampo(v.texto, c.indicador) : v.texto);
        i = fim;
    }
    return saida;
}

// Markers to values, each as data in its place (or as code, a value of a ZPL_ column).
QString EscreverValores(const QString& texto, const QVector<TValorMarcado>& valores) {
    if (valores.isEmpty()) return texto;
    QString saida;
    saida.reserve(texto.size() + 64);
    int pos = 0;
    for (const TCampoZPL& c : camposZPL(texto)) {
        copiarForaDeCampo(saida, texto, pos, c.comando, valores);
        bool precisaHexadecimal = false;
        for (int i = c.inicio; i < c.fim && !precisaHexadecimal; ++i) {
            if (texto.at(i) != kInicioMarca) continue;
            const int fim = texto.indexOf(kFimMarca, i);
            const TValorMarcado& v = valores.at(texto.mid(i + 1, fim - i - 1).toInt());
            if (!v.zpl && std::any_of(v.texto.begin(), v.texto.end(), prefixoZPL)) precisaHexadecimal = true;
            i = fim;
        }
        if (c.temFH) {
            saida += texto.mid(c.comando, 3) + dadosDoCampo(texto, c, valores, true, false);
        } else if (precisaHexadecimal) {
            saida += QStringLiteral("^FH") + texto.mid(c.comando, 3) + dadosDoCampo(texto, c, valores, true, true);
        } else {
            saida += texto.mid(c.comando, 3) + dadosDoCampo(texto, c, valores, false, false);
        }
        pos = c.fim;
    }
    copiarForaDeCampo(saida, texto, pos, texto.size(), valores);
    return saida;
}

}  // namespace

QString PreencherModeloZPL(const QString& modelo, const QVector<TColunaEtiqueta>& colunas, bool* unicode) {
    // 1. Placeholders to markers, column by column.
    QString texto = semMarcas(modelo);
    QVector<TValorMarcado> valores;
    for (const TColunaEtiqueta& coluna : colunas) {
        const bool zpl = coluna.nome.startsWith(kPrefixoColunaZPL, Qt::CaseInsensitive);
        const QString simples = QStringLiteral("<<") + coluna.nome + QStringLiteral(">>");
        if (texto.contains(simples, Qt::CaseSensitive)) {
            valores.push_back({semMarcas(coluna.valor), zpl});
            texto.replace(simples, marca(valores.size() - 1), Qt::CaseInsensitive);
        }
        const QString comUnicode = QStringLiteral("<<UNICODE ") + coluna.nome + QStringLiteral(">>");
        if (texto.contains(comUnicode, Qt::CaseSensitive)) {
            valores.push_back({semMarcas(HexParaUnicode(coluna.valor)), zpl});
            texto.replace(comUnicode, marca(valores.size() - 1), Qt::CaseInsensitive);
            if (unicode) *unicode = true;
        }
    }
    // 2. Markers to values.
    return EscreverValores(texto, valores);
}

QString MontarTextoZPL(const QVector<TTrechoZPL>& trechos) {
    QString texto;
    QVector<TValorMarcado> valores;
    for (const TTrechoZPL& t : trechos) {
        if (t.tipo == TTrechoZPL::Codigo) {
            texto += semMarcas(t.texto);
            continue;
        }
        valores.push_back({semMarcas(t.texto), t.tipo == TTrechoZPL::CodigoDaConsulta});
        texto += marca(valores.size() - 1);
    }
    return EscreverValores(texto, valores);
}

}  // namespace kv
