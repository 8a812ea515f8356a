// Label layouts: the choice of the layout of a label, the parameters its query may use, and the ZPL
// template layouts (one label per row of the layout's query). Record layouts are printed by
// ImprimirEtiquetaRegistros.
#include "labels/U_EtiquetaZPL.h"

#include "labels/U_GeraEtiquetaProducao.h"
#include "labels/impressao_porta.h"
#include "labels/regras_etiqueta.h"
#include "module/database_utilities.h"

#include <database/query.h>
#include <runtime/errors.h>
#include <runtime/numbers.h>
#include <runtime/text.h>

#include <cmath>
#include <functional>

namespace kv {

namespace {

// Layout ids are carried as doubles. This text form goes only into the operator's messages; the
// queries bind the number itself.
QString numeroLayout(double id) { return rt::floatToStr(id); }

// The number by which a parameter's type is reported to the operator (the field type codes the plant's
// tools use).
int codigoTipo(db::ParamType t) {
    // The switch has no default: Unknown, like a value outside the enumeration, falls through to
    // the final return and is reported as 0. The result is used only in the message about a
    // parameter that could not be bound.
    switch (t) {
        case db::ParamType::String:
            return 1;
        case db::ParamType::Integer:
            return 3;
        case db::ParamType::Boolean:
            return 5;
        case db::ParamType::Float:
            return 6;
        case db::ParamType::Date:
            return 9;
        case db::ParamType::DateTime:
            return 11;
        case db::ParamType::Unknown:
            break;
    }
    return 0;
}

}  // namespace

// ---- the parameter list ---------------------------------------------------------------------------

int TParametrosEtiquetaList::Add(const QString& nome, const rt::Variant& valor, db::ParamType tipo) {
    // Each entry is allocated on its own, so a pointer handed out by Get or GetParam stays valid
    // when the vector grows on a later Add. Duplicate names are accepted, but GetParam stops at
    // the first, so a second entry of the same name is reachable only by its index. The returned
    // index counts from 0.
    itens_.push_back(std::make_unique<TParametrosEtiqueta>(TParametrosEtiqueta{nome, valor, tipo}));
    return Count() - 1;
}

// The sign is tested before the cast to size_t, which would turn -1 into a huge index. An index
// out of range gives null, and the list keeps ownership of what it returns.
PParametrosEtiqueta TParametrosEtiquetaList::Get(int indice) const {
    return indice >= 0 && indice < Count() ? itens_[static_cast<size_t>(indice)].get() : nullptr;
}

// A linear search that upper-cases both sides, so a parameter written :peso in a layout's SQL
// finds the entry PESO. The pointer belongs to the list and must not be deleted.
PParametrosEtiqueta TParametrosEtiquetaList::GetParam(const QString& nome) const {
    const QString procurado = rt::upperCase(nome);
    for (const auto& p : itens_)
        if (rt::upperCase(p->nome) == procurado) return p.get();
    return nullptr;
}

// Works in four steps that build on each other: the resolution selects the template column, the
// layout row supplies template and SQL, the list's entries are bound to that SQL, and each row
// becomes one label. Steps 1 to 3 send nothing to the port, so a missing template or an unknown
// parameter is raised before the first label leaves.
bool TParametrosEtiquetaList::ImprimirEtiquetaZPL(const QString& porta, const QString& sqlFixa,
                                                  const QString& resolucaoFixa, double idLayout,
                                                  const QString& dataBaseName) {
    // 1. The printer's resolution.
    QString resolucao = resolucaoFixa;
    // A resolution given by the caller skips this lookup altogether. Otherwise the row of the
    // current company and workstation decides, and a workstation without a row counts as code 1,
    // the 203 dpi template.
    if (resolucao.isEmpty()) {
        db::Query q(dataBaseName);
        q.setSql(
            QStringLiteral("select b.RESOLUCAO_IMPRESSORA_ZEBRA from kavro_pcp.parametro_balanca b\n"
                           " where b.codigo_empresa = :codigo_empresa\n"
                           "   and b.estacao = :estacao"));
        q.paramByName(QStringLiteral("codigo_empresa")).setValue(db::ParamType::Float, EmpresaAtual());
        q.paramByName(QStringLiteral("estacao")).setAsString(NomeEstacao());
        q.open();
        resolucao =
            q.isEmpty() ? QStringLiteral("1") : q.fieldByName(QStringLiteral("RESOLUCAO_IMPRESSORA_ZEBRA")).asString();
    }

    // 2. The layout.
    db::Query layout(dataBaseName);
    layout.addSql(
        QStringLiteral("SELECT L.SQL, L.LAYOUT_ETIQUETA, L.LAYOUT_ETIQUETA_300dpi, L.LAYOUT_ETIQUETA_600dpi "));
    layout.addSql(QStringLiteral("  FROM KAVRO_VEN.LAYOUT_EXP L"));
    layout.addSql(QStringLiteral(" WHERE L.ID_LAYOUT_EXP = :ID_LAYOUT_EXP"));
    // Only template layouts qualify here. The id of a record layout finds no row and is reported
    // as not found, so the caller has to separate the two kinds first, as ImprimirEtiqueta does.
    layout.addSql(QStringLiteral("   AND L.NOVO_LAYOUT = 1 "));
    layout.paramByName(QStringLiteral("ID_LAYOUT_EXP")).setAsFloat(idLayout);
    layout.open();
    const QString id = numeroLayout(idLayout);
    if (layout.isEmpty())
        throw rt::Error(QStringLiteral("Layout Etiqueta (") + id +
                        QStringLiteral(") não localizado. Por favor verifique."));
    // Reads from the layout query's current row, so it may be used only after the empty check
    // above.
    auto coluna = [&layout](const char* nome) { return layout.fieldByName(QString::fromLatin1(nome)).asString(); };
    const QString sqlLayout = coluna("SQL");
    // Tested before the fixed SQL is considered: a layout whose own SQL is blank is refused even
    // when sqlFixa would replace it.
    if (rt::trim(sqlLayout).isEmpty())
        throw rt::Error(QStringLiteral("O campo Comando SQL do Layout Etiqueta (") + id +
                        QStringLiteral(") está vazio. Por favor verifique."));
    // Maps the resolution code to the template column and to the wording of the error text. With
    // code 2, for example, modelo comes from LAYOUT_ETIQUETA_300dpi and a blank template is
    // reported as 300 dpi.
    const struct {
        const char* codigo;
        const char* coluna;
        const char* dpi;
    } resolucoes[] = {{"1", "LAYOUT_ETIQUETA", "203 dpi"},
                      {"2", "LAYOUT_ETIQUETA_300dpi", "300 dpi"},
                      {"3", "LAYOUT_ETIQUETA_600dpi", "600 dpi"}};
    QString modelo;  // any other resolution code has no template: nothing is printed
    for (const auto& r : resolucoes) {
        // Only the column of the resolution in use is checked, so a layout that has just a 203 dpi
        // template still prints at workstations with code 1.
        if (resolucao != QLatin1String(r.codigo)) continue;
        modelo = coluna(r.coluna);
        if (rt::trim(modelo).isEmpty())
            throw rt::Error(QStringLiteral("O campo Código ZPL ") + QLatin1String(r.dpi) +
                            QStringLiteral(" do Layout Etiqueta (") + id +
                            QStringLiteral(") está vazio. Por favor verifique."));
    }
    // A fixed SQL made only of blanks counts as not given.
    const QString sqlDados = rt::trim(sqlFixa).isEmpty() ? sqlLayout : sqlFixa;

    // 3. The parameters of the data query: each must be one of the list's.
    db::Query dados(dataBaseName);
    dados.setSql(sqlDados);
    // Taken by reference because setValue has to change the query's own parameter. The names come
    // from the SQL actually run, and one the list does not hold stops the printing here instead of
    // running the query with an unbound value.
    for (db::Param& p : dados.params()) {
        const PParametrosEtiqueta e = GetParam(p.name());
        if (!e)
            throw rt::Error(QStringLiteral("Parâmetro (") + p.name() +
                            QStringLiteral(") informado no SQL do Layout de Etiqueta (") + id +
                            QStringLiteral(") não previsto na Rotina de Impressão"));
        // The original error text is replaced by one that names the parameter, its value and its
        // type code. A Float parameter that fails with the value abc is reported with abc and type
        // 6.
        try {
            p.setValue(e->tipoDados, e->valor);
        } catch (const std::exception&) {
            throw rt::Error(QStringLiteral("Atenção Problemas no parâmetro ") + p.name() +
                            QStringLiteral(" com valor ") + e->valor.toString() + QStringLiteral(" e tipo de dados ") +
                            QString::number(codigoTipo(e->tipoDados)));
        }
    }

    // 4. One label per row.
    dados.open();
    // Rows are sent as they are read. If the third row raises an error, the labels of the first
    // two have already been handed to the port and are not taken back.
    for (dados.first(); !dados.eof(); dados.next()) {
        // Built anew for each row as pairs of field name and text; these are what
        // PreencherModeloZPL gets to fill the template.
        QVector<TColunaEtiqueta> colunas;
        colunas.reserve(dados.fieldCount());
        for (int i = 0; i < dados.fieldCount(); ++i)
            colunas.push_back({dados.field(i).fieldName(), dados.field(i).asString()});
        // Declared inside the loop so that it starts as false for every row. PreencherModeloZPL
        // receives its address, and the value it holds afterwards tells EnviarTextoImpressora how
        // to treat this label's text.
        bool unicode = false;
        const QString texto = PreencherModeloZPL(modelo, colunas, &unicode);
        EnviarTextoImpressora(texto, porta, unicode);
        SetarDataUtilizacaoLayout(QStringLiteral("Data_Base"), idLayout);
    }
    return true;
}

// ---- one label of a request -----------------------------------------------------------------------

bool TGeraEtiquetaTesteira::ImprimirEtiqueta(bool secundaria) {
    // Cleared first so that leaving through an exception, rt::Abort included, does not keep the
    // result of the previous label.
    etiquetaImpressa = false;
    // Only a whole part above zero names a secondary layout: 0, 0.5 and -1 all mean none, 1 means
    // layout 1.
    const bool temSecundaria = std::trunc(etiqueta.idLayoutImpressaoSecundaria) > 0;
    if (secundaria && !temSecundaria) {
        // The flag was cleared above, and Execute reads it after the secondary call to decide on
        // the pause. Left false here, a request with only a primary label would lose its pause.
        etiquetaImpressa = true;  // there is no second label
        return true;
    }
    const double idLayout = secundaria ? etiqueta.idLayoutImpressaoSecundaria : etiqueta.idLayoutImpressao;

    db::Query layout(dataBaseNameThread);
    layout.addSql(QStringLiteral("SELECT L.ID_LAYOUT_EXP, L.DESCRICAO, L.PREFIXO, L.EXTENSAO, L.TIPO, L.ID_IDIOMA,"));
    // NVL turns an unset NOVO_LAYOUT into 0, so such a layout takes the record route below.
    layout.addSql(QStringLiteral("       L.SQL, L.ATIVO, NVL(L.NOVO_LAYOUT, 0) NOVO_LAYOUT"));
    layout.addSql(QStringLiteral("  FROM KAVRO_VEN.LAYOUT_EXP L"));
    layout.addSql(QStringLiteral(" WHERE L.ID_LAYOUT_EXP = :ID_LAYOUT"));
    layout.paramByName(QStringLiteral("ID_LAYOUT")).setAsFloat(idLayout);
    layout.open();
    if (layout.isEmpty()) {
        Mensagem(QStringLiteral("Verifique a existência do Layout Informado(") + numeroLayout(idLayout) +
                     QStringLiteral(")!"),
                 20);
        // Unlike the failures caught further down, this ends the whole run: Execute catches the
        // abort silently because the message has already been shown.
        throw rt::Abort();
    }
    if (layout.fieldByName(QStringLiteral("NOVO_LAYOUT")).asFloat() != 1) {
        etiquetaImpressa = ImprimirEtiquetaRegistros(layout, idLayout);
        return etiquetaImpressa;
    }

    TParametrosEtiquetaList lista;
    // The SQL is scanned for parameter names first, so that the list is filled only with what this
    // layout asks for.
    PreencherParametros(lista, db::Query::paramNamesOf(layout.fieldByName(QStringLiteral("SQL")).asString()));
    bool impressa = false;
    // A failure here costs only this label. It is shown to the operator and returned as false, and
    // Execute goes on with the next label of the request.
    try {
        // The empty resolution makes the list look up the one configured for this workstation.
        impressa = lista.ImprimirEtiquetaZPL(etiqueta.portaImpressora, etiqueta.sqlFixaImpressao, QString(), idLayout,
                                             dataBaseNameThread);
    } catch (const std::exception& e) {
        Mensagem(QString::fromUtf8(e.what()), 20);
        impressa = false;
    }
    etiquetaImpressa = impressa;
    return impressa;
}

// Walks a fixed table of known names and adds those the SQL uses, each with its type and a value
// computed at that moment. A name in the SQL that the table lacks is not added and causes no error
// here; ImprimirEtiquetaZPL raises it when it binds its query.
void TGeraEtiquetaTesteira::PreencherParametros(TParametrosEtiquetaList& lista, const QStringList& nomesSql,
                                                bool registros) {
    using db::ParamType;
    // A reference to the generator's live request, so each label sees the current box number and
    // factory code, which GerarNumeroCaixa may have changed since the previous one.
    const TEtiqueta& e = etiqueta;
    auto data = [](rt::DateTime d) { return rt::Variant::fromDate(d); };
    // The weights are held as long double and are narrowed to double for the variant.
    auto extendido = [](long double v) { return rt::Variant(static_cast<double>(v)); };
    // The values that need a query are looked up only for a layout that uses them.
    const struct {
        // Must be written in upper case: usa raises the SQL's names to upper case but compares
        // them with this text as it stands.
        const char* nome;
        ParamType tipo;
        std::function<rt::Variant()> valor;
    } tabela[] = {
        {"ID_LOTE_ENTRADA", ParamType::Float, [&] { return e.idLoteEntrada; }},
        {"NUMERO_CAIXA", ParamType::String, [&] { return rt::Variant(e.numeroCaixa); }},
        {"ID_IDIOMA", ParamType::Float, [&] { return e.idIdioma; }},
        {"MAQUINA", ParamType::String,
         [&] {
             // Both sides are upper-cased, the column by the SQL and the station name here, so the
             // machine is found whatever the letter case of ESTACAO.
             return BuscarValorCampo(QStringLiteral("KAVRO_PCP.PARAMETRO_BALANCA"),
                                     QStringLiteral("ID_PARAMETRO_BALANCA"), QStringLiteral("upper(ESTACAO)"),
                                     QString(), rt::Variant(rt::upperCase(NomeEstacao())));
         }},
        {"DATA_IMPRESSA", ParamType::DateTime, [&] { return data(e.dataImpressa); }},
        {"DATA_PRODUCAO", ParamType::DateTime, [&] { return data(e.dataProducao); }},
        {"DATA", ParamType::DateTime, [&] { return data(e.dataProducao); }},
        {"PESO", ParamType::Float, [&] { return extendido(e.pesoLiquido); }},
        {"NUMERO_LOTE", ParamType::Float, [&] { return rt::Variant(e.numeroLote); }},
        {"DATA_VALIDADE", registros ? ParamType::Date : ParamType::DateTime,
         [&] { return data(registros ? rt::dateOf(e.dataValidade) : e.dataValidade); }},
        {"QUANTIDADE", ParamType::Float, [&] { return rt::Variant(double(e.qtdPC)); }},
        {"CODIGO_PRODUTO", ParamType::String, [&] { return rt::Variant(e.codigoProduto); }},
        {"TARA_CAIXA", ParamType::Float, [&] { return extendido(e.taraCaixa); }},
        {"TARA_EMBALAGEM", ParamType::Float, [&] { return extendido(e.taraEmbalagem); }},
        {"PESO_BRUTO", ParamType::Float, [&] { return extendido(e.pesoBruto); }},
        {"PESO_LIQUIDO", ParamType::Float, [&] { return extendido(e.pesoLiquido); }},
        {"SEQUENCIAL_PRODUTO", ParamType::Float, [&] { return rt::Variant(e.sequencialProduto); }},
        {"CODIGO_EMPRESA", ParamType::Float, [&] { return rt::Variant(); }},  // below
        {"EMPRESA", ParamType::Float, [&] { return rt::Variant(); }},         // below
        {"CLIENTE", ParamType::Float, [&] { return e.codigoCliente; }},
        {"CODIGO_FABRICA", ParamType::String, [&] { return rt::Variant(e.codigoFabricaCodBar); }},
        {"PRODUTO_SIMILAR", ParamType::String, [&] { return e.codigoProdutoSimilar; }},
        {"SEQUENCIAL_PRODUTO_SIMILAR", ParamType::Float, [&] { return e.sequencialProdutoSimilar; }},
        {"ID_CARCACA_PESAGEM", ParamType::Float, [&] { return e.idCarcacaPesagem; }},
        {"CRACHA", ParamType::String, [&] { return rt::Variant(e.cracha); }},
        {"DATA_ABATE", ParamType::DateTime, [&] { return e.dataAbate; }},
        {"EMPRESA_CONECTADA", ParamType::Float, [&] { return EmpresaAtual(); }},
        {"ID_PALLET", ParamType::Float, [&] { return e.idPallet; }},
        {"ID_GANCHEIRA", ParamType::Float, [&] { return e.idGancheira; }},
        {"BANDA", ParamType::Integer, [&] { return rt::Variant(qint64(e.banda)); }},
        {"RASTREABILIDADE", ParamType::String, [&] { return rt::Variant(e.rastreabilidade); }},
        {"ID_TABELA_PCP", ParamType::Float, [&] { return e.idTabelaPcp; }},
        {"ID_ITEM_TABELA_PCP", ParamType::Float, [&] { return e.idItemTabelaPcp; }},
    };
    auto usa = [&nomesSql](const QString& nome) {
        for (const QString& n : nomesSql)
            if (rt::upperCase(n) == nome) return true;
        return false;
    };
    auto empresa = [&]() -> rt::Variant {
        // A line number of 0 means the request has no line, and its own company is used. With a
        // line, the line's company wins, and for a template layout it is returned even when blank.
        if (e.idLinhaProducao != 0) {
            const rt::Variant daLinha =
                BuscarValorCampo(QStringLiteral("KAVRO_PCP.LINHA_PRODUCAO"), QStringLiteral("CODIGO_EMPRESA"),
                                 QStringLiteral("ID_LINHA_PRODUCAO"), QString(),
                                 rt::Variant(static_cast<double>(e.idLinhaProducao)));
            if (!registros || !rt::trim(daLinha.toString()).isEmpty()) return daLinha;
        }
        return e.codigoEmpresa;
    };
    // Not offered to a record layout's data query.
    const QStringList soModelo = {QStringLiteral("DATA"), QStringLiteral("RASTREABILIDADE"),
                                  QStringLiteral("ID_TABELA_PCP"), QStringLiteral("ID_ITEM_TABELA_PCP")};
    for (const auto& p : tabela) {
        const QString nome = QString::fromLatin1(p.nome);
        if (!usa(nome) || (registros && soModelo.contains(nome))) continue;
        // The two company names share the empresa routine, which is defined after the table. Their
        // table entries return an empty variant that is never used, so a change to the company
        // rule belongs in empresa.
        const bool daEmpresa = nome == QLatin1String("CODIGO_EMPRESA") || nome == QLatin1String("EMPRESA");
        // One entry per table row, however often the SQL repeats the name, in the order of the
        // table and not of the SQL.
        lista.Add(nome, daEmpresa ? empresa() : p.valor(), p.tipo);
    }
}

}  // namespace kv
