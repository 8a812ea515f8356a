// Demo plant: enough master data, orders and pre-labels for both automated lines to run.
#include "plantdb.h"

#include <runtime/datetime.h>
#include <runtime/text.h>

#include <QDir>
#include <QRegularExpression>
#include <QStringList>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <utility>

namespace plantdb {

namespace {

using db::BoundParam;
using db::ParamType;
using rt::Variant;

using Args = std::initializer_list<std::pair<const char*, Variant>>;

// Runs the loader's statements: SQLite's own SQL on the embedded engine; on the server the same text, with
// its INSERT OR IGNORE in PostgreSQL's words.
class Loader {
public:
    using Runner = std::function<db::ResultSet(const QString&, const QVector<BoundParam>&)>;
    using Sequence = std::function<qint64(const QString&)>;
    Loader(Runner run, Sequence next) : run_(std::move(run)), next_(std::move(next)) {}

    db::ResultSet sql(const QString& text, Args args = {}) {
        QVector<BoundParam> params;
        for (const auto& [name, value] : args) {
            ParamType t = ParamType::Unknown;
            if (value.type() == rt::VarType::Date)
                t = ParamType::DateTime;
            else if (value.type() == rt::VarType::Text)
                t = ParamType::String;
            else if (value.isNumeric())
                t = ParamType::Float;
            params.append(BoundParam{QString::fromLatin1(name), t, value});
        }
        return run_(text, params);
    }
    Variant scalar(const QString& text, Args args = {}) {
        const auto rs = sql(text, args);
        return rs.rows.isEmpty() || rs.rows.first().isEmpty() ? Variant() : rs.rows.first().first();
    }
    qint64 nextVal(const QString& sequence) { return next_(sequence); }

private:
    Runner run_;
    Sequence next_;
};

constexpr int kEmpresa = 1;
constexpr int kLinhaSerial = 1;
constexpr int kLinhaPlc = 2;
constexpr int kLinhaInativa = 3;
constexpr int kLayoutCaixaZpl = 1;
constexpr int kLayoutCaixaRegistros = 2;
constexpr int kLayoutErroZpl = 3;
constexpr int kLayoutErroRegistros = 4;
constexpr int kPreEtiquetasPorLinha = 100;

QString n(double v) { return QString::number(qRound(v)); }

// The box label in ZPL for a printer resolution: a 100 x 120 mm label drawn in 203 dpi dots (8 a mm)
// and scaled by s (1.5 for 300 dpi, 3 for 600 dpi, so that every size stays a whole number of dots).
// The GS1-128 code goes in UCC/EAN mode (^BC mode D): the printer starts it with FNC1, leaves the
// parentheses of the data out of the bars and closes the variable-length serial by itself; the same
// text, parentheses and all, is the readable line under it.
QString zplCaixa(double s) {
    QStringList z;
    z << QStringLiteral("^XA") << QStringLiteral("^CI28")
      << QStringLiteral("^PW%1^LL%2^LH0,0").arg(n(800 * s), n(960 * s));
    // Text at (x, y) in font height h (character width w, the height when 0); in a block of width b
    // (at most two lines, aligned L, C or R) when b > 0.
    auto text = [&](int x, int y, int h, const QString& fd, int b = 0, QChar align = QLatin1Char('L'), int w = 0) {
        const QString bloco = b > 0 ? QStringLiteral("^FB%1,2,0,%2,0").arg(n(b * s)).arg(align) : QString();
        z << QStringLiteral("^FO%1,%2^A0N,%3,%4%5^FD%6^FS")
                 .arg(n(x * s), n(y * s), n(h * s), n((w ? w : h) * s), bloco, fd);
    };
    auto box = [&](int x, int y, int w, int h, int t) {
        z << QStringLiteral("^FO%1,%2^GB%3,%4,%5^FS").arg(n(x * s), n(y * s), n(w * s), n(h * s), n(t * s));
    };
    const QChar centro = QLatin1Char('C');

    // Company, address and the inspection stamp.
    text(30, 28, 34, QStringLiteral("<<EMPRESA>>"), 550);
    text(30, 74, 22, QStringLiteral("<<ENDERECO>>"), 550);
    box(600, 20, 170, 84, 3);
    text(600, 32, 22, QStringLiteral("S.I.F."), 170, centro);
    text(600, 60, 36, QStringLiteral("<<SIF>>"), 170, centro);
    box(30, 118, 740, 3, 3);

    // The product.
    text(30, 138, 42, QStringLiteral("<<DESCRICAO>>"), 740);
    text(30, 236, 26, QStringLiteral("Código: <<CODIGO_PRODUTO>>"));
    text(420, 236, 26, QStringLiteral("Peças: <<QUANTIDADE>>"));
    text(30, 276, 26, QStringLiteral("<<CONSERVACAO>>"), 740);
    box(30, 318, 740, 3, 3);

    // Weights.
    text(30, 336, 22, QStringLiteral("PESO LÍQUIDO"));
    text(290, 336, 22, QStringLiteral("PESO BRUTO"));
    text(550, 336, 22, QStringLiteral("TARA"));
    text(30, 366, 40, QStringLiteral("<<PESO_LIQUIDO>> kg"));
    text(290, 366, 40, QStringLiteral("<<PESO_BRUTO>> kg"));
    text(550, 366, 40, QStringLiteral("<<TARA>> kg"));
    box(30, 424, 740, 3, 3);

    // Dates and the box.
    text(30, 442, 22, QStringLiteral("PRODUÇÃO"));
    text(290, 442, 22, QStringLiteral("VALIDADE"));
    text(550, 442, 22, QStringLiteral("CAIXA"));
    text(30, 472, 36, QStringLiteral("<<DATA_PRODUCAO>>"));
    text(290, 472, 36, QStringLiteral("<<DATA_VALIDADE>>"));
    text(550, 472, 36, QStringLiteral("<<NUMERO_CAIXA>>"));
    box(30, 530, 740, 3, 3);

    // GS1-128: (01) GTIN, (3102) net weight, (11) production, (17) validity, (21) box serial.
    z << QStringLiteral("^FO%1,%2^BY%3^BCN,%4,N,N,N,D^FD<<CODIGO_GS1>>^FS")
             .arg(n(40 * s), n(570 * s), n(2 * s), n(200 * s));
    text(30, 784, 22, QStringLiteral("<<CODIGO_GS1>>"), 740, centro, 17);
    box(30, 830, 740, 3, 3);
    text(30, 850, 24, QStringLiteral("INDÚSTRIA BRASILEIRA"), 740, centro);
    text(30, 884, 20, QStringLiteral("Produto registrado no Ministério da Agricultura sob o S.I.F. nº <<SIF>>"), 740,
         centro);
    z << QStringLiteral("^XZ");
    return z.join(QLatin1Char('\n'));
}

// The error label that goes on a refused box.
QString zplErro(double s) {
    QStringList z;
    z << QStringLiteral("^XA") << QStringLiteral("^CI28") << QStringLiteral("^PW%1").arg(n(800 * s));
    z << QStringLiteral("^FO%1,%2^A0N,%3,%3^FDCAIXA RECUSADA^FS").arg(n(30 * s), n(30 * s), n(60 * s));
    z << QStringLiteral("^FO%1,%2^A0N,%3,%3^FDEvento: <<EVENTO>>   Pré-etiqueta: <<PRE_ETIQUETA>>^FS")
             .arg(n(30 * s), n(110 * s), n(28 * s));
    z << QStringLiteral("^FO%1,%2^A0N,%3,%3^FD<<LINHA>> - <<DATA_HORA>>^FS").arg(n(30 * s), n(150 * s), n(28 * s));
    z << QStringLiteral("^FO%1,%2^FB%3,4,0,L,0^A0N,%4,%4^FD<<MENSAGEM>>^FS")
             .arg(n(30 * s), n(200 * s), n(740 * s), n(32 * s));
    z << QStringLiteral("^FO%1,%2^BY%3^BCN,%4,Y,N,N^FD<<CODIGO_EVENTO>>^FS")
             .arg(n(30 * s), n(380 * s), n(3 * s), n(90 * s));
    z << QStringLiteral("^XZ");
    return z.join(QLatin1Char('\n'));
}

// The box label's data, every value as the label shows it. The GS1 code carries the GTIN, the net
// weight in hundredths of a kilogram (rounded as the weight reads), the production and validity dates
// and the box number as serial: last, because it is the one of variable length.
const char* const kSqlEtiquetaCaixa =
    "SELECT p.codigo_produto CODIGO_PRODUTO, p.descricao DESCRICAO, le.numero_caixa NUMERO_CAIXA,\n"
    "       to_char(le.peso, 'FM999G990D000', 'NLS_NUMERIC_CHARACTERS='',.''') PESO_LIQUIDO,\n"
    "       to_char(le.peso + nvl(le.tara_total, 0), 'FM999G990D000', 'NLS_NUMERIC_CHARACTERS='',.''') PESO_BRUTO,\n"
    "       to_char(nvl(le.tara_total, 0), 'FM999G990D000', 'NLS_NUMERIC_CHARACTERS='',.''') TARA,\n"
    "       to_char(le.quantidade) QUANTIDADE,\n"
    "       to_char(le.data_producao, 'DD/MM/YYYY') DATA_PRODUCAO,\n"
    "       to_char(le.data_validade, 'DD/MM/YYYY') DATA_VALIDADE,\n"
    "       e.razao_social EMPRESA, e.cidade || ' - ' || e.uf || '   CNPJ ' || e.cnpj ENDERECO, to_char(e.sif) SIF,\n"
    "       decode(nvl(p.dias_congelamento, 0), 0, 'CONSERVAR RESFRIADO ENTRE 0 °C E 7 °C',\n"
    "              'CONSERVAR CONGELADO A -18 °C OU MAIS FRIO') CONSERVACAO,\n"
    "       '(01)' || p.gtin || '(3102)' || to_char(round(le.peso, 2) * 100, 'FM000000') ||\n"
    "       '(11)' || to_char(le.data_producao, 'YYMMDD') || '(17)' || to_char(le.data_validade, 'YYMMDD') ||\n"
    "       '(21)' || le.numero_caixa CODIGO_GS1\n"
    "  FROM kavro_pcp.lote_entrada le\n"
    "  JOIN kavro_ven.produto p ON p.sequencial_produto = le.sequencial_produto\n"
    "  JOIN kavro_pcp.linha_producao l ON l.id_linha_producao = le.id_linha_producao\n"
    "  JOIN kavro_fis.empresa e ON e.codigo_empresa = l.codigo_empresa\n"
    " WHERE le.numero_caixa = :NUMERO_CAIXA";

const char* const kSqlEtiquetaRegistros =
    "SELECT p.descricao DESCRICAO, le.numero_caixa NUMERO_CAIXA, le.peso PESO, le.data_validade DATA_VALIDADE\n"
    "  FROM kavro_pcp.lote_entrada le\n"
    "  JOIN kavro_ven.produto p ON p.sequencial_produto = le.sequencial_produto\n"
    " WHERE le.numero_caixa = :NUMERO_CAIXA";

// The error label's data: the refused box's event row. Its barcode carries the event's number with ten
// digits (a fixed length, as the dock's scanners are set up for).
const char* const kSqlEtiquetaErro =
    "SELECT pa.id_producao_automatica EVENTO, to_char(pa.id_producao_automatica, 'FM0000000000') CODIGO_EVENTO,\n"
    "       pa.mensagem_erro MENSAGEM,\n"
    "       to_char(pa.data_criacao, 'DD/MM/YYYY HH24:MI:SS') DATA_HORA,\n"
    "       nvl(to_char(pa.id_pre_etiqueta), '-') PRE_ETIQUETA, nvl(lp.descricao, '-') LINHA\n"
    "  FROM kavro_pcp.producao_automatica pa\n"
    "  LEFT JOIN kavro_pcp.linha_producao lp ON lp.id_linha_producao = pa.id_linha_producao\n"
    " WHERE pa.id_producao_automatica = to_number(:NUMERO_CAIXA)";

QStringList demoUsers() {
    QStringList users{QStringLiteral("KAVRO")};
    QString os = qEnvironmentVariable("USER");
    if (os.isEmpty()) os = qEnvironmentVariable("LOGNAME");
    os = rt::upperCase(rt::trim(os));
    if (!os.isEmpty() && !users.contains(os)) users << os;
    return users;
}

void loadMasterData(Loader& d, rt::DateTime agora) {
    const rt::DateTime hoje = rt::dateOf(agora);
    const auto dt = [](rt::DateTime v) { return Variant::fromDate(v); };

    d.sql(
        QStringLiteral("INSERT INTO kavro__config_kavro (id_config_kavro, utiliza_rendimento, nome_instalacao) "
                       "VALUES (1, 0, 'PLANTA DE DEMONSTRAÇÃO')"));
    d.sql(QStringLiteral(
        "INSERT INTO kavro_fis__empresa (codigo_empresa, razao_social, nome_fantasia, cnpj, cidade, uf, sif) "
        "VALUES (1, 'FRIGORÍFICO DEMONSTRAÇÃO LTDA', 'FRIGODEMO', '12.345.678/0001-90', 'CAMPO VERDE', 'MT', 4321)"));

    // Company parameters: the production day starts at 05:00.
    d.sql(QStringLiteral("INSERT INTO kavro_pcp__parametros (codigo_empresa, producao, reprocessamento, "
                         "reclassificacao, miudos, desossa, "
                         "  hora_inicio_dia, tara_carretilha, tara_gancheira, utiliza_controle_producao, "
                         "impressao_automatica_producao) "
                         "VALUES (1, 101, 102, 103, 104, 105, :hora, 1.2, 0.8, 0, 1)"),
          {{"hora", dt(rt::encodeTime(5, 0, 0))}});
    d.sql(QStringLiteral(
        "INSERT INTO kavro_pcp__parametro_numero_etiqueta (codigo_empresa, formato_numero_caixa, imprime_empresa) "
        "VALUES (1, '000000', 1)"));
    d.sql(QStringLiteral("INSERT INTO kavro_pec__parametros (codigo_empresa, habilitado_ue) VALUES (1, 0)"));
    d.sql(QStringLiteral(
        "INSERT INTO kavro_mat__tipo_movimentacao (codigo_tipo_movimentacao, descricao, codigo_especie) VALUES "
        "(101, 'PRODUÇÃO', 'PRD'), (102, 'REPROCESSAMENTO', 'REP'), (103, 'RECLASSIFICAÇÃO', 'RCL'), "
        "(104, 'PRODUÇÃO MIÚDOS', 'MIU'), (105, 'DESOSSA', 'DES')"));

    // Label layouts: the box label as a ZPL template and as a record layout, and the error label.
    d.sql(QStringLiteral("INSERT INTO kavro_ven__layout_exp (id_layout_exp, descricao, prefixo, extensao, tipo, "
                         "id_idioma, sql, ativo, "
                         "  novo_layout, layout_etiqueta, layout_etiqueta_300dpi, layout_etiqueta_600dpi) "
                         "VALUES (:id, :descricao, 'ETQ', 'ZPL', 'C', 1, :sql, 1, 1, :z203, :z300, :z600)"),
          {{"id", kLayoutCaixaZpl},
           {"descricao", "ETIQUETA DE CAIXA - ZPL"},
           {"sql", kSqlEtiquetaCaixa},
           {"z203", zplCaixa(1)},
           {"z300", zplCaixa(1.5)},
           {"z600", zplCaixa(3)}});
    d.sql(QStringLiteral("INSERT INTO kavro_ven__layout_exp (id_layout_exp, descricao, prefixo, extensao, tipo, "
                         "id_idioma, sql, ativo, novo_layout) "
                         "VALUES (:id, 'ETIQUETA DE CAIXA - REGISTROS', 'ETQ', 'TXT', 'C', 1, :sql, 1, 0)"),
          {{"id", kLayoutCaixaRegistros}, {"sql", kSqlEtiquetaRegistros}});
    d.sql(
        QStringLiteral("INSERT INTO kavro_ven__layout_exp (id_layout_exp, descricao, prefixo, extensao, tipo, "
                       "id_idioma, sql, ativo, "
                       "  novo_layout, layout_etiqueta, layout_etiqueta_300dpi, layout_etiqueta_600dpi) "
                       "VALUES (:id, 'ETIQUETA DE ERRO - ZPL', 'ERR', 'ZPL', 'E', 1, :sql, 1, 1, :z203, :z300, :z600)"),
        {{"id", kLayoutErroZpl},
         {"sql", kSqlEtiquetaErro},
         {"z203", zplErro(1)},
         {"z300", zplErro(1.5)},
         {"z600", zplErro(3)}});
    d.sql(QStringLiteral("INSERT INTO kavro_ven__layout_exp (id_layout_exp, descricao, prefixo, extensao, tipo, "
                         "id_idioma, sql, ativo, novo_layout) "
                         "VALUES (:id, 'ETIQUETA DE ERRO - REGISTROS', 'ERR', 'TXT', 'E', 1, :sql, 1, 0)"),
          {{"id", kLayoutErroRegistros}, {"sql", kSqlEtiquetaErro}});
    // Records of the record layouts: (record, order, fixed) and their fields. Their text is ZPL too, in
    // the label files' code page (^CI27).
    d.sql(QStringLiteral(
        "INSERT INTO kavro_ven__layout_exp_registro (id_layout_exp_registro, id_layout_exp, ordem, fixo) VALUES "
        "(1, 2, 1, 0), (2, 2, 2, 0), (3, 2, 3, 1), (4, 2, 4, 0), (5, 2, 5, 1), (6, 2, 6, 0), "
        "(7, 4, 1, 0), (8, 4, 2, 0), (9, 4, 3, 0), (10, 4, 4, 0), (11, 4, 5, 0), (12, 4, 6, 0), (13, 4, 7, 0), "
        "(14, 4, 8, 0)"));
    d.sql(QStringLiteral(
        "INSERT INTO kavro_ven__layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, "
        "  tamanho, conteudo, nome, elimina_espaco_vazio) VALUES "
        "(1, 1, 1, 'C', NULL, NULL, '^XA^CI27', 'INICIO', 0), "
        "(2, 2, 1, 'C', NULL, NULL, '^FO30,30^A0N,40,40^FD', 'POSICAO', 0), "
        "(3, 2, 2, 'V', NULL, 60, 'DESCRICAO', 'DESCRICAO', 1), "
        "(4, 2, 3, 'C', NULL, NULL, '^FS', 'FIM', 0), "
        "(5, 3, 1, 'C', NULL, 24, '^FO30,100^A0N,28,28^FD', 'POSICAO', 0), "
        "(6, 3, 2, 'V', '999G990D000', 11, 'PESO', 'PESO', 0), "
        "(7, 3, 3, 'C', NULL, 6, ' kg^FS', 'FIM', 0), "
        "(8, 4, 1, 'C', NULL, NULL, '^FO30,150^A0N,28,28^FDCaixa: ', 'POSICAO', 0), "
        "(9, 4, 2, 'V', NULL, 30, 'NUMERO_CAIXA', 'CAIXA', 1), "
        "(10, 4, 3, 'C', NULL, NULL, '^FS', 'FIM', 0), "
        "(11, 5, 1, 'C', NULL, 33, '^FO30,200^A0N,28,28^FDValidade: ', 'POSICAO', 0), "
        "(12, 5, 2, 'V', 'DD/MM/YYYY', 10, 'DATA_VALIDADE', 'VALIDADE', 0), "
        "(13, 5, 3, 'C', NULL, 3, '^FS', 'FIM', 0), "
        "(14, 6, 1, 'C', NULL, NULL, '^XZ', 'FIM', 0), "
        // The error label: the event's number (also as a barcode), its message, when and where.
        "(15, 7, 1, 'C', NULL, NULL, '^XA^CI27^PW800^LL600', 'INICIO', 0), "
        "(16, 8, 1, 'C', NULL, NULL, '^FO30,30^GB740,70,70^FS^FO30,45^A0N,50,50^FR^FB740,1,0,C^FDCAIXA RECUSADA^FS', "
        "'TITULO', 0), "
        "(17, 9, 1, 'C', NULL, NULL, '^FO30,130^A0N,34,34^FDEvento: ', 'POSICAO', 0), "
        "(18, 9, 2, 'V', 'FM999999999999990', NULL, 'EVENTO', 'EVENTO', 1), "
        "(19, 9, 3, 'C', NULL, NULL, '^FS', 'FIM', 0), "
        "(20, 10, 1, 'C', NULL, NULL, '^FO30,180^A0N,28,28^FB740,4,4,L^FD', 'POSICAO', 0), "
        "(21, 10, 2, 'V', NULL, NULL, 'MENSAGEM', 'MENSAGEM', 1), "
        "(22, 10, 3, 'C', NULL, NULL, '^FS', 'FIM', 0), "
        "(23, 11, 1, 'C', NULL, NULL, '^FO30,330^A0N,26,26^FDData: ', 'POSICAO', 0), "
        "(24, 11, 2, 'V', NULL, NULL, 'DATA_HORA', 'DATA', 1), "
        "(25, 11, 3, 'C', NULL, NULL, '   Pré-etiqueta: ', 'ROTULO', 0), "
        "(26, 11, 4, 'V', NULL, NULL, 'PRE_ETIQUETA', 'PRE_ETIQUETA', 1), "
        "(27, 11, 5, 'C', NULL, NULL, '^FS', 'FIM', 0), "
        "(28, 12, 1, 'C', NULL, NULL, '^FO30,370^A0N,26,26^FD', 'POSICAO', 0), "
        "(29, 12, 2, 'V', NULL, NULL, 'LINHA', 'LINHA', 1), "
        "(30, 12, 3, 'C', NULL, NULL, '^FS', 'FIM', 0), "
        "(31, 13, 1, 'C', NULL, NULL, '^FO30,420^BY3^BCN,110,Y,N,N^FD', 'POSICAO', 0), "
        "(32, 13, 2, 'V', NULL, NULL, 'CODIGO_EVENTO', 'CODIGO', 1), "
        "(33, 13, 3, 'C', NULL, NULL, '^FS', 'FIM', 0), "
        "(34, 14, 1, 'C', NULL, NULL, '^XZ', 'FIM', 0)"));

    // Products, their line, materials and packaging; each product with its GTIN-14 (check digit
    // included) for the GS1 code of its box label.
    d.sql(QStringLiteral(
        "INSERT INTO kavro_ven__linha (sequencial_linha, descricao, origem) VALUES (1, 'BOVINOS - CORTES', 'P')"));
    d.sql(QStringLiteral(
        "INSERT INTO kavro_mat__material (codigo_material, descricao, codigo_almoxarifado, id_layout_exp) VALUES "
        "(1, 'CORTES BOVINOS RESFRIADOS', 10, 1), (2, 'CORTES BOVINOS CONGELADOS', 20, 1)"));
    d.sql(
        QStringLiteral("INSERT INTO kavro_ven__embalagem (id_embalagem, descricao, peso, utiliza_embalagem_plastica, "
                       "peso_embalagem_plastica) VALUES "
                       "(1, 'CAIXA PAPELÃO 15 KG', 0.5, 0, NULL), "
                       "(2, 'CAIXA PAPELÃO COM SACO PLÁSTICO', 0.9, 1, 0.05), "
                       "(3, 'SACO A VÁCUO INDIVIDUAL', 0.01, 0, NULL), "
                       "(4, 'CAIXA PAPELÃO 6 KG', 0.4, 0, NULL)"));
    d.sql(QStringLiteral(
        "INSERT INTO kavro_ven__produto (sequencial_produto, codigo_produto, descricao, codigo_empresa, "
        "sequencial_linha, "
        "  codigo_material, id_embalagem, embalagem_individual, quantidade_embalagem, tara_producao, peso_liquido, "
        "peso_bruto, "
        "  permite_peso_padrao, tipo_peso_padrao, variacao_peso_padrao_minimo, variacao_peso_padrao_maximo, "
        "  tipo_classificacao, dias_validade, dias_congelamento, calcula_validade_sobre, unidade, ativo, gtin) VALUES "
        "(1, '12345', 'PICANHA BOVINA RESFRIADA', 1, 1, 1, 1, 3, 1, 0, 12, 12.6, 0, NULL, NULL, NULL, NULL, 60, NULL, "
        "'E', 'KG', 1, '17891234000108'), "
        "(2, '23456', 'ALCATRA BOVINA RESFRIADA', 1, 1, 1, 1, NULL, 1, 0, 7.7, 8.2, 0, NULL, NULL, NULL, NULL, 60, "
        "NULL, 'E', 'KG', 1, '17891234000207'), "
        "(3, '34567', 'MAMINHA BOVINA RESFRIADA - PESO PADRÃO', 1, 1, 1, 4, NULL, 1, 0, 5, 5.4, 1, 'V', 0.2, 0.2, "
        "NULL, 45, NULL, 'E', 'KG', 1, '17891234000306'), "
        "(4, '45678', 'COSTELA BOVINA CONGELADA', 1, 1, 2, 2, NULL, 1, 0, 24, 25, 0, NULL, NULL, NULL, NULL, 365, 2, "
        "'E', 'KG', 1, '17891234000405'), "
        "(5, '56789', 'ACÉM BOVINO RESFRIADO', 1, 1, 1, 1, NULL, 1, 0, 20, 21, 0, NULL, NULL, NULL, NULL, 60, NULL, "
        "'E', 'KG', 1, '17891234000504')"));

    // Slaughter destinations and sales orders: the domestic market, and an export market whose boxes
    // are grouped in separation lots of 500 kg with sample boxes.
    d.sql(QStringLiteral(
        "INSERT INTO kavro_pec__destino_abate (id_destino_abate, descricao, sigla, mercado_interno, tipo_destino, "
        "  modelo_rastreabilidade, utiliza_controle_peca, utiliza_separacao_lote, controle_lote_por_op, "
        "qtde_maxima_kg_lote, "
        "  tempo_parada_lote, utiliza_coleta_lote, coleta_primeira_caixa_lote, coleta_ultima_caixa_lote, "
        "  coleta_aleatoria_caixa_lote, qtde_caixa_coleta_lote, formatacao_lote) VALUES "
        "(1, 'MERCADO INTERNO', 'MI', 1, 'D', 'N', 0, 0, 0, NULL, NULL, 0, 0, 0, 0, 0, NULL), "
        "(2, 'EXPORTAÇÃO UNIÃO EUROPEIA', 'UE', 0, 'E', 'S', 0, 1, 0, 500, 0.5, 1, 1, 0, 1, 2, 'DDMMYY-SSS')"));
    d.sql(QStringLiteral("INSERT INTO kavro_ven__ordem_venda (id_ordem_venda, codigo_empresa, codigo_cliente, "
                         "id_destino_abate, data_emissao, situacao) "
                         "VALUES (1, 1, 100, 1, :hoje, 'A'), (2, 1, 200, 2, :hoje, 'A')"),
          {{"hoje", dt(hoje)}});

    // Lines: one with its own reader and scale, one with the conveyor supplier's PLC, one inactive. Line 1
    // prints the error labels of refused boxes with the record layout (through the print spooler), line 2
    // with the ZPL template (at the workstation's printer port).
    d.sql(QStringLiteral(
        "INSERT INTO kavro_pcp__linha_producao (id_linha_producao, codigo_empresa, descricao, ativa, "
        "codigo_almoxarifado_producao, "
        "  fornecedor_esteira_automat, utiliza_esteira_automatizada, tipo_processo, codigo_fabrica, "
        "desativar_controle_pc_produz, "
        "  permite_selecionar_op, id_layout_pre_etq_erro, imprime_etiqueta_erro, timeout_pesagem) VALUES "
        "(1, 1, 'LINHA 1 - DESOSSA (LEITOR E BALANÇA)', 1, 10, 'LEITOR/BALANCA', 1, 'D', '7', 1, 0, 4, 1, 3000), "
        "(2, 1, 'LINHA 2 - EMBALAGEM AUTOMÁTICA TARVO', 1, 10, 'Tarvo', 1, 'D', '8', 1, 0, 3, 1, 7000), "
        "(3, 1, 'LINHA 3 - DESATIVADA', 0, 10, 'LEITOR/BALANCA', 1, 'D', '9', 1, 0, 3, 0, 3000)"));
    d.sql(
        QStringLiteral("INSERT INTO kavro_pcp__processo (id_processo, descricao, ativo) VALUES "
                       "(1, 'EMBALAGEM PRIMÁRIA', 1), (2, 'PALETIZAÇÃO', 1)"));
    d.sql(
        QStringLiteral("INSERT INTO kavro_pcp__linha_producao_processo (id_linha_producao_processo, id_linha_producao, "
                       "id_processo, sequencia, "
                       "  pesagem_entrada, pesagem_saida, agrupar, imprimir_etiqueta, codigo_almoxarifado) VALUES "
                       "(1, 1, 1, 1, 'A', 'M', 'EMB', 1, 10), (2, 2, 2, 1, 'A', 'A', 'PAL', 0, 10)"));
    d.sql(QStringLiteral(
        "INSERT INTO kavro_pcp__turno (id_turno, descricao, hora_inicio, hora_fim) VALUES "
        "(1, 'TURNO A', '05:00', '13:48'), (2, 'TURNO B', '13:48', '22:36'), (3, 'TURNO C', '22:36', '05:00')"));

    // Open orders: two per line, priorities 1 and 2, items of different production priorities. Item 2002
    // prints its box labels with the record layout, every other item with the ZPL template.
    // Items of line 1 belong to its manual-exit process (1). Item 1004 goes to the export destination
    // (separation lots with sample boxes).
    d.sql(
        QStringLiteral("INSERT INTO kavro_pcp__tabela_pcp (id_tabela_pcp, codigo_empresa, id_linha_producao, "
                       "descricao, data_programacao, "
                       "  prioridade, situacao, operacao, id_ordem_venda, id_turno, data_criacao) VALUES "
                       "(101, 1, 1, 'DESOSSA - PRODUÇÃO DO DIA', :hoje, 1, 'A', 'P', NULL, NULL, :agora), "
                       "(102, 1, 1, 'DESOSSA - COMPLEMENTAR', :hoje, 2, 'A', 'P', NULL, NULL, :agora), "
                       "(201, 1, 2, 'EMBALAGEM AUTOMÁTICA - PRODUÇÃO DO DIA', :hoje, 1, 'A', 'P', NULL, NULL, :agora), "
                       "(202, 1, 2, 'EMBALAGEM AUTOMÁTICA - COMPLEMENTAR', :hoje, 2, 'A', 'P', NULL, NULL, :agora)"),
        {{"hoje", dt(hoje)}, {"agora", dt(agora)}});
    d.sql(QStringLiteral(
        "INSERT INTO kavro_pcp__item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, sequencial_produto, situacao, "
        "  prioridade_producao, quantidade_produzir, tipo_unidade_medida, id_processo, id_idioma, id_layout_exp, "
        "  qtd_minima_pecas, qtd_maxima_pecas, limite_minimo_peso, limite_maximo_peso, sexo, id_ordem_venda) VALUES "
        "(1001, 101, 1, 'A', 1, 10000, 'P', 1, 1, 1, 1, 20, 10, 15, 'M', 1), "
        "(1002, 101, 2, 'A', 1, 10000, 'P', 1, 1, 1, 1, 12, 6, 10, 'M', 1), "
        "(1003, 101, 3, 'A', 2, 10000, 'P', 1, 1, 1, 1, 10, 0, 0, 'M', 1), "
        "(1004, 101, 4, 'A', 2, 10000, 'P', 1, 1, 1, 1, 30, 0, 0, 'M', 2), "
        "(1005, 102, 1, 'A', 1, 5000, 'P', 1, 1, 1, 1, 20, 10, 15, 'F', 1), "
        "(1006, 102, 4, 'A', 1, 5000, 'P', 1, 1, 1, 1, 30, 0, 0, 'F', 1), "
        "(2001, 201, 1, 'A', 1, 10000, 'P', NULL, 1, 1, 1, 20, 10, 15, 'M', 1), "
        "(2002, 201, 2, 'A', 2, 10000, 'P', NULL, 1, 2, 1, 12, 6, 10, 'M', 1), "
        "(2003, 201, 3, 'A', 1, 10000, 'P', NULL, 1, 1, 1, 10, 0, 0, 'M', 1), "
        "(2004, 202, 2, 'A', 1, 5000, 'P', NULL, 1, 1, 1, 12, 6, 10, 'F', 1)"));
    d.sql(QStringLiteral("INSERT INTO kavro_pcp__historico_horas_tabela_pcp (id_historico_horas_tabela_pcp, "
                         "id_tabela_pcp, data_inicio, "
                         "  data_fim, situacao, usuario) VALUES (1, 101, :inicio, NULL, 'S', 'KAVRO'), (2, 201, "
                         ":inicio, NULL, 'S', 'KAVRO')"),
          {{"inicio", dt(agora - 1.0 / 24)}});

    // Scale model shared by the workstations.
    d.sql(
        QStringLiteral("INSERT INTO kavro_pcp__balanca (id_balanca, descricao, nome_modelo_balanca, rotina) "
                       "VALUES (1, 'BALANÇA DE PLATAFORMA 60 KG', 'GENERICA', 'G')"));

    // Users of the lines and the companies they may see.
    for (const QString& u : demoUsers()) {
        for (int linha : {kLinhaSerial, kLinhaPlc, kLinhaInativa})
            d.sql(QStringLiteral("INSERT OR IGNORE INTO kavro_pcp__usuario_linha_producao (id_linha_producao, usuario) "
                                 "VALUES (:l, :u)"),
                  {{"l", linha}, {"u", u}});
        d.sql(QStringLiteral("INSERT OR IGNORE INTO kavro__empresa_usuario (usuario, codigo_empresa) VALUES (:u, :e)"),
              {{"u", u}, {"e", kEmpresa}});
    }
}

// The workstation's peripherals: a serial scale on COM1 and a barcode reader on COM2 for the reader
// line, the PLC tags for the conveyor line, and the label printer written to a file. The scale sends
// STX + "S 000000 kg" + ETX: stability character at 1 ('S' stable, 'M' moving), six digits of weight
// with three implied decimals at 3.
void loadWorkstation(Loader& d, const QString& estacao) {
    if (!d.scalar(
              QStringLiteral("SELECT 1 FROM kavro_pcp__parametro_balanca WHERE codigo_empresa = :e AND estacao = :s"),
              {{"e", kEmpresa}, {"s", estacao}})
             .isNull())
        return;
    const qint64 id =
        d.scalar(QStringLiteral("SELECT coalesce(max(id_parametro_balanca), 0) + 1 FROM kavro_pcp__parametro_balanca"))
            .toInt();
    const qint64 item =
        d.scalar(QStringLiteral(
                     "SELECT coalesce(max(id_parametro_balanca_item), 0) + 1 FROM kavro_pcp__parametro_balanca_item"))
            .toInt();
    const QString pasta = QDir::tempPath();
    d.sql(
        QStringLiteral(
            "INSERT INTO kavro_pcp__parametro_balanca (id_parametro_balanca, codigo_empresa, estacao, balanca, "
            "armazena_buffer, porta, "
            "  sleep, caracter_estab, caracter_zerada, utiliza_estabilizacao_balanca, utiliza_estabilizacao_balancao, "
            "tamanho_string, "
            "  numero_decimais, inicio_string, fim_string, posicoes_peso, posicoes_estab, quantidade_verificacao_peso, "
            "  variacao_verificacao_peso, bits_segundos, bits_dados, bits_parada, paridade, controle_fluxo, "
            "intervalo_peso, "
            "  porta_leitor, tipo_leitor, string_inicio_leitor, string_fim_leitor, bits_segundos_leitor, "
            "bits_dados_leitor, "
            "  bits_parada_leitor, paridade_leitor, controle_fluxo_leitor, enviar_feedback_leitor_serial, "
            "ativa_leitor_2, "
            "  utiliza_leitor_ph, usa_spool_impressao_etiqueta, terminal_sem_porta_serial, utiliza_rfid, "
            "porta_impressora_1, "
            "  porta_impressora_2, terminal_dif, resolucao_impressora_zebra, plc_comunicacao, plc_tag_server, "
            "  plc_tag_identificador, plc_tag_read_item1, plc_tag_write_item1) VALUES "
            "(:id, :e, :s, 'GENERICA', 0, 'COM1', 0, 'S', 'M', 1, 1, 6, 3, 2, 3, 3, 1, 3, 0, 9600, 8, 1, 'NENHUM', "
            "'NENHUM', 0, "
            "  'COM2', 'SERIAL', NULL, :cr, 9600, 8, 1, 'NENHUM', 'NENHUM', 0, 0, 0, 0, 0, 0, :p1, :p2, 0, '1', 'OPC', "
            "  'Tarvo.Esteira.1', 'Esteira.CaixaPronta', 'Esteira.Dados', 'Esteira.ErpPronto')"),
        {{"id", id},
         {"e", kEmpresa},
         {"s", estacao},
         {"cr", QStringLiteral("\r\n")},
         {"p1", pasta + QStringLiteral("/kavro-impressora-1.prn")},
         {"p2", pasta + QStringLiteral("/kavro-impressora-2.prn")}});
    d.sql(QStringLiteral("INSERT INTO kavro_pcp__parametro_balanca_item (id_parametro_balanca_item, "
                         "id_parametro_balanca, id_balanca, padrao, "
                         "  comunicacao, porta, detectar_porta_serial, tamanho_buffer) VALUES (:item, :id, 1, 1, 'S', "
                         "'COM1', 0, 0)"),
          {{"item", item}, {"id", id}});
}

// Pre-labels of a line that no box has used yet.
qint64 unusedPreLabels(Loader& d, int linha) {
    return d
        .scalar(QStringLiteral(
                    "SELECT count(*) FROM kavro_pcp__pre_etiqueta pe WHERE pe.id_linha_producao = :l AND NOT EXISTS "
                    "(SELECT 1 FROM kavro_pcp__producao_automatica pa WHERE pa.id_pre_etiqueta = pe.id_pre_etiqueta "
                    "   AND pa.id_lote_entrada IS NOT NULL)"),
                {{"l", linha}})
        .toInt();
}

// Products of the first pre-labels (serials 1001 to 1011): the boxes of the line simulator's demo
// scenario (12345 and 23456).
const int kProdutosCenario[] = {1, 1, 1, 1, 2, 2, 2, 1, 2, 1, 1};

// A batch of pre-labels for a line; after the scenario's, products 12345, 23456, 34567, 45678 in turn.
void loadPreLabels(Loader& d, int linha, int count, rt::DateTime agora) {
    for (int i = 0; i < count; ++i) {
        const qint64 id = d.nextVal(QStringLiteral("kavro_pcp.sq_pre_etiqueta"));
        const qint64 n = id - 1001;
        const int produto = n >= 0 && n < qint64(std::size(kProdutosCenario)) ? kProdutosCenario[n] : int(n % 4) + 1;
        d.sql(QStringLiteral("INSERT INTO kavro_pcp__pre_etiqueta (id_pre_etiqueta, id_linha_producao, "
                             "sequencial_produto, codigo_empresa, "
                             "  data_geracao, amostra) VALUES (:id, :l, :p, :e, :agora, 'N')"),
              {{"id", id}, {"l", linha}, {"p", produto}, {"e", kEmpresa}, {"agora", Variant::fromDate(agora)}});
    }
}

}  // namespace

namespace {

// The demo plant: master data on a new plant, the workstation, the unused pre-labels topped up.
void loadDemo(Loader& d, rt::DateTime agora, const QString& estacao) {
    const bool loaded =
        !d.scalar(QStringLiteral("SELECT 1 FROM kavro_fis__empresa WHERE codigo_empresa = :e"), {{"e", kEmpresa}})
             .isNull();
    if (!loaded) {
        loadMasterData(d, agora);
    } else {
        // Again on a loaded plant: the open demo orders move to the current production day.
        d.sql(QStringLiteral("UPDATE kavro_pcp__tabela_pcp SET data_programacao = :hoje "
                             " WHERE id_tabela_pcp IN (101, 102, 201, 202) AND situacao = 'A'"),
              {{"hoje", Variant::fromDate(rt::dateOf(agora))}});
        for (const QString& u : demoUsers()) {
            for (int linha : {kLinhaSerial, kLinhaPlc, kLinhaInativa})
                d.sql(QStringLiteral(
                          "INSERT OR IGNORE INTO kavro_pcp__usuario_linha_producao (id_linha_producao, usuario) "
                          "VALUES (:l, :u)"),
                      {{"l", linha}, {"u", u}});
            d.sql(QStringLiteral(
                      "INSERT OR IGNORE INTO kavro__empresa_usuario (usuario, codigo_empresa) VALUES (:u, :e)"),
                  {{"u", u}, {"e", kEmpresa}});
        }
    }
    loadWorkstation(d, estacao);
    for (int linha : {kLinhaSerial, kLinhaPlc}) {
        const qint64 livres = unusedPreLabels(d, linha);
        if (livres < kPreEtiquetasPorLinha / 2) loadPreLabels(d, linha, int(kPreEtiquetasPorLinha - livres), agora);
    }
}

QString workstationOf(const QString& workstation) {
    const QString estacao = rt::upperCase(rt::trim(workstation));
    if (estacao.isEmpty())
        throw db::DatabaseError(QStringLiteral("Informe o nome da estação de trabalho para os dados de demonstração."));
    return estacao;
}

}  // namespace

void loadDemoData(db::SqliteEngine& engine, const QString& workstation) {
    const QString estacao = workstationOf(workstation);
    if (schemaVersion(engine) == 0) createSchema(engine);

    Loader d([&](const QString& sql, const QVector<BoundParam>& p) { return engine.queryNative(sql, p); },
             [&](const QString& seq) { return engine.nextVal(seq); });
    const rt::DateTime agora = engine.sysdate();
    engine.executeNative(QStringLiteral("SAVEPOINT plantdb_demo"));
    try {
        loadDemo(d, agora, estacao);
        engine.executeNative(QStringLiteral("RELEASE plantdb_demo"));
    } catch (...) {
        try {
            engine.executeNative(QStringLiteral("ROLLBACK TO plantdb_demo; RELEASE plantdb_demo"));
        } catch (...) {}
        throw;
    }
}

void loadDemoData(db::PostgresEngine& engine, const QString& workstation) {
    const QString estacao = workstationOf(workstation);
    if (schemaVersion(engine) == 0) createSchema(engine);
    static const QRegularExpression orIgnore(QStringLiteral("^\\s*INSERT\\s+OR\\s+IGNORE\\s+INTO"),
                                             QRegularExpression::CaseInsensitiveOption);
    Loader d(
        [&](const QString& sql, const QVector<BoundParam>& p) {
            QString text = sql;
            if (orIgnore.match(text).hasMatch())
                text =
                    text.replace(orIgnore, QStringLiteral("INSERT INTO")) + QStringLiteral(" ON CONFLICT DO NOTHING");
            return engine.queryNative(text, p);
        },
        [&](const QString& seq) { return engine.nextVal(seq); });
    const rt::DateTime agora = engine.sysdate();
    // One transaction; two workstations filling the same plant at once take turns.
    engine.executeNative(QStringLiteral("BEGIN; SELECT pg_advisory_xact_lock(7301957)"));
    try {
        loadDemo(d, agora, estacao);
        engine.executeNative(QStringLiteral("COMMIT"));
    } catch (...) {
        try {
            engine.executeNative(QStringLiteral("ROLLBACK"));
        } catch (...) {}
        throw;
    }
}

}  // namespace plantdb
