// The OPC client library's entry points over OPC UA: connections, the group, item registration,
// browsing, reads and writes as the module calls them (acquisition/opc_abi.h), each mapped to OPC UA
// services of one Client.
//
// Handles: connections and items are positive numbers of this library; every connection has one
// group (handle 1). An operation on an unknown handle fails with BadInvalidArgument. Status results are
// 0 for success, otherwise the OPC UA status code (a negative number, as its top bit is set).
//
// Items. An item name written as a NodeId ("ns=3;s=Dados", "nsu=urn:…;s=Dados", "i=2258") is taken as
// such; any other name is the string identifier of a node in the configured namespace, whose index is
// looked up in the server's namespace table at each connection (see settings.h). Without a configured
// namespace the item is looked for in every namespace but 0, in order, at registration.
//
// Locks: `tabelaTrava` guards the table of connections; each connection has its own lock, held for a
// whole operation, so a disconnection never runs during a read of the same connection while other
// connections stay free.
#include "client.h"
#include "runtime/cformat.h"
#include "settings.h"

#include <acquisition/opc_abi.h>

#include <dlfcn.h>
#include <time.h>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#define KV_EXPORTA extern "C" __attribute__((visibility("default")))

namespace {

using namespace opcua;

constexpr int32_t kGrupo = 1;
constexpr uint32_t kBadInvalidArgument = 0x80AB0000;
constexpr size_t kMaxItensNavegados = 1000;
constexpr size_t kMaxNosNavegados = 4000;
constexpr int kProfundidadeNavegacao = 6;
constexpr uint32_t kObjectsFolder = 85;

struct Item {
    std::string nome;
    bool explicito = false;    // written as a NodeId
    std::string namespaceUri;  // the namespace the index is looked up in at each connection
    NodeId no;                 // as resolved for `geracao`
    uint64_t geracao = 0;
    BuiltinType tipo = BuiltinType::Null;  // Null: unknown, learnt from the value
};

struct Conexao {
    std::mutex trava;
    ServerSettings config;
    std::unique_ptr<Client> cliente;
    bool grupo = false;
    std::map<int32_t, Item> itens;
    int32_t proximoItem = 1;
    std::vector<std::string> navegados;
    bool navegou = false;
};

std::mutex tabelaTrava;
std::map<int32_t, std::shared_ptr<Conexao>> conexoes;
int32_t proximaConexao = 1;
std::string ultimoErro;

void anotarErro(const std::string& e) {
    std::lock_guard<std::mutex> g(tabelaTrava);
    ultimoErro = e;
}

int32_t statusDe(uint32_t s) { return s == status::Good ? 0 : int32_t(s); }

std::shared_ptr<Conexao> conexao(int32_t h) {
    std::lock_guard<std::mutex> g(tabelaTrava);
    const auto it = conexoes.find(h);
    return it == conexoes.end() ? nullptr : it->second;
}

std::string pastaDestaBiblioteca() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&pastaDestaBiblioteca), &info) && info.dli_fname) {
        std::string s = info.dli_fname;
        const auto p = s.rfind('/');
        return p == std::string::npos ? std::string(".") : s.substr(0, p);
    }
    return ".";
}

// A standard scalar type (ns=0;i=1..21) is the built-in type itself, an enumeration travels as Int32;
// anything else (a structure, BaseDataType, a vendor type) is learnt from the value (Null).
BuiltinType tipoDoDataType(const DataValue& dv) {
    if (status::isBad(dv.status) || !dv.hasValue || dv.value.type != BuiltinType::NodeId) return BuiltinType::Null;
    const NodeId& n = dv.value.node;
    if (n.ns != 0 || n.kind != NodeId::Kind::Numeric) return BuiltinType::Null;
    if (n.numeric == 29) return BuiltinType::Int32;
    if (n.numeric >= 1 && n.numeric <= 21) return BuiltinType(n.numeric);
    return BuiltinType::Null;
}

// "nsu=<uri>;<id>" (the namespace by its URI) or a plain NodeId text.
bool itemExplicito(const std::string& nome, Item& item) {
    if (nome.rfind("nsu=", 0) == 0) {
        const auto semi = nome.find(';');
        if (semi == std::string::npos) return false;
        const auto id = parseNodeId(nome.substr(semi + 1));
        if (!id || id->ns != 0) return false;
        item.explicito = true;
        item.namespaceUri = nome.substr(4, semi - 4);
        item.no = *id;
        return !item.namespaceUri.empty();
    }
    if (nome.rfind("ns=", 0) == 0 || (nome.size() > 2 && nome[1] == '=' && std::strchr("isgb", nome[0]))) {
        const auto id = parseNodeId(nome);
        if (!id) return false;
        item.explicito = true;
        item.no = *id;
        return true;
    }
    return false;
}

// Asks the server for the DataType of each candidate; the first node it knows wins.
bool localizar(Client& c, const std::vector<NodeId>& candidatos, Item& item) {
    if (candidatos.empty()) return false;
    std::vector<ReadValueId> pedidos;
    for (const auto& n : candidatos) pedidos.push_back({n, attribute::DataType});
    const auto r = c.read(pedidos);
    for (size_t k = 0; k < r.size(); ++k) {
        if (status::isBad(r[k].status)) continue;
        item.no = candidatos[k];
        item.geracao = c.generation();
        item.tipo = tipoDoDataType(r[k]);
        return true;
    }
    return false;
}

std::vector<NodeId> candidatos(const Client& c, const Item& item) {
    std::vector<NodeId> r;
    if (item.explicito && item.namespaceUri.empty()) return {item.no};
    if (!item.namespaceUri.empty()) {
        const int idx = c.namespaceIndex(item.namespaceUri);
        if (idx < 0) return {};
        NodeId n = item.explicito ? item.no : NodeId::str(uint16_t(idx), item.nome);
        n.ns = uint16_t(idx);
        return {n};
    }
    for (size_t ns = 1; ns < c.namespaces().size() && ns <= 0xFFFF; ++ns)
        r.push_back(NodeId::str(uint16_t(ns), item.nome));
    return r;
}

// Brings an item's NodeId up to the connection of the moment (namespace indexes may have moved).
void atualizar(Client& c, Item& item) {
    if (item.geracao == c.generation()) return;
    if (item.explicito && item.namespaceUri.empty()) {
        item.geracao = c.generation();
        return;
    }
    const int idx = c.namespaceIndex(item.namespaceUri);
    if (idx < 0) throw ServiceError(status::BadNodeIdUnknown, "namespace " + item.namespaceUri + " left the server");
    item.no.ns = uint16_t(idx);
    item.geracao = c.generation();
}

void paraValor(const DataValue& dv, KvOpcValor& out) {
    std::memset(&out, 0, sizeof out);
    out.tipo = KV_OPC_VAZIO;
    if (!dv.hasValue) return;
    const Variant& v = dv.value;
    if (v.isArray) throw ServiceError(status::BadTypeMismatch, "array values are not items of this client");
    switch (v.type) {
        case BuiltinType::Null:
            return;
        case BuiltinType::Boolean:
            out.tipo = KV_OPC_BOOLEANO;
            out.inteiro = v.i ? 1 : 0;
            return;
        case BuiltinType::SByte:
        case BuiltinType::Byte:
        case BuiltinType::Int16:
        case BuiltinType::UInt16:
        case BuiltinType::Int32:
        case BuiltinType::UInt32:
        case BuiltinType::Int64:
        case BuiltinType::StatusCode:
            out.tipo = KV_OPC_INTEIRO;
            out.inteiro = v.i;
            return;
        case BuiltinType::UInt64:
            if (v.u > uint64_t(INT64_MAX)) {
                out.tipo = KV_OPC_REAL;
                out.real = double(v.u);
            } else {
                out.tipo = KV_OPC_INTEIRO;
                out.inteiro = int64_t(v.u);
            }
            return;
        case BuiltinType::Float:
        case BuiltinType::Double:
            out.tipo = KV_OPC_REAL;
            out.real = v.d;
            return;
        case BuiltinType::DateTime:
            out.tipo = KV_OPC_REAL;
            out.real = fileTimeToOleDate(v.i);
            return;
        case BuiltinType::String:
        case BuiltinType::LocalizedText:
        case BuiltinType::XmlElement:
        case BuiltinType::QualifiedName: {
            out.tipo = KV_OPC_TEXTO;
            // Cut on a character boundary so that the text stays valid UTF-8.
            size_t n = std::min(v.s.size(), size_t(KV_OPC_TAMANHO_TEXTO - 1));
            while (n > 0 && n < v.s.size() && (uint8_t(v.s[n]) & 0xC0) == 0x80) --n;
            std::memcpy(out.texto, v.s.data(), n);
            return;
        }
        default:
            throw ServiceError(status::BadTypeMismatch, "value of a type this client does not read");
    }
}

std::string aparado(const char* s) {
    std::string t(s);
    size_t a = 0, b = t.size();
    while (a < b && (unsigned char)t[a] <= 32) ++a;
    while (b > a && (unsigned char)t[b - 1] <= 32) --b;
    return t.substr(a, b - a);
}

bool inteiroDoTexto(const std::string& t, int64_t& v) {
    if (t.empty() || t.size() > 20) return false;
    char* fim = nullptr;
    errno = 0;
    const long long r = std::strtoll(t.c_str(), &fim, 10);
    if (errno || *fim) return false;
    v = r;
    return true;
}

// The value the module gives (mostly a text such as "1") in the item's own data type.
uint32_t converter(const KvOpcValor& in, BuiltinType alvo, Variant& out) {
    out = Variant();
    out.type = alvo;
    const std::string texto =
        in.tipo == KV_OPC_TEXTO ? aparado(std::string(in.texto, strnlen(in.texto, sizeof in.texto)).c_str()) : "";
    const auto comoInteiro = [&](int64_t& v) -> bool {
        switch (in.tipo) {
            case KV_OPC_INTEIRO:
            case KV_OPC_BOOLEANO:
                v = in.inteiro;
                return true;
            case KV_OPC_REAL:
                if (!std::isfinite(in.real) || std::trunc(in.real) != in.real || std::fabs(in.real) > 9.2e18)
                    return false;
                v = int64_t(in.real);
                return true;
            case KV_OPC_TEXTO:
                if (inteiroDoTexto(texto, v)) return true;
                if (texto == "True" || texto == "true") return v = 1, true;
                if (texto == "False" || texto == "false") return v = 0, true;
                return false;
            default:
                return false;
        }
    };
    switch (alvo) {
        case BuiltinType::Boolean: {
            int64_t v = 0;
            if (!comoInteiro(v)) return status::BadTypeMismatch;
            out.i = v != 0;
            return status::Good;
        }
        case BuiltinType::SByte:
        case BuiltinType::Byte:
        case BuiltinType::Int16:
        case BuiltinType::UInt16:
        case BuiltinType::Int32:
        case BuiltinType::UInt32:
        case BuiltinType::Int64:
        case BuiltinType::UInt64: {
            int64_t v = 0;
            if (!comoInteiro(v)) return status::BadTypeMismatch;
            int64_t lo = INT64_MIN, hi = INT64_MAX;
            switch (alvo) {
                case BuiltinType::SByte:
                    lo = -128, hi = 127;
                    break;
                case BuiltinType::Byte:
                    lo = 0, hi = 255;
                    break;
                case BuiltinType::Int16:
                    lo = -32768, hi = 32767;
                    break;
                case BuiltinType::UInt16:
                    lo = 0, hi = 65535;
                    break;
                case BuiltinType::Int32:
                    lo = INT32_MIN, hi = INT32_MAX;
                    break;
                case BuiltinType::UInt32:
                    lo = 0, hi = UINT32_MAX;
                    break;
                case BuiltinType::UInt64:
                    lo = 0;
                    break;
                default:
                    break;
            }
            if (v < lo || v > hi) return status::BadOutOfRange;
            out.i = v;
            out.u = uint64_t(v);
            return status::Good;
        }
        case BuiltinType::Float:
        case BuiltinType::Double: {
            if (in.tipo == KV_OPC_REAL) {
                out.d = in.real;
            } else if (in.tipo == KV_OPC_INTEIRO || in.tipo == KV_OPC_BOOLEANO) {
                out.d = double(in.inteiro);
            } else if (in.tipo == KV_OPC_TEXTO) {
                std::string t = texto;
                for (char& c : t)
                    if (c == ',') c = '.';
                if (!rt::readDouble(t, out.d)) return status::BadTypeMismatch;
            } else {
                return status::BadTypeMismatch;
            }
            return status::Good;
        }
        case BuiltinType::String:
        case BuiltinType::LocalizedText:
            if (in.tipo == KV_OPC_TEXTO) {
                out.s.assign(in.texto, strnlen(in.texto, sizeof in.texto));
            } else if (in.tipo == KV_OPC_INTEIRO) {
                out.s = rt::integerText(in.inteiro);
            } else if (in.tipo == KV_OPC_BOOLEANO) {
                out.s = in.inteiro ? "True" : "False";
            } else if (in.tipo == KV_OPC_REAL) {
                out.s = rt::doubleText(in.real, 15);
            } else {
                return status::BadTypeMismatch;
            }
            return status::Good;
        default:
            return status::BadTypeMismatch;
    }
}

// Names of the variables under Objects outside namespace 0, breadth first, bounded.
std::vector<std::string> navegar(Client& c, const std::string& namespaceUri) {
    std::vector<std::string> nomes;
    const int nsItens = namespaceUri.empty() ? -1 : c.namespaceIndex(namespaceUri);
    std::vector<NodeId> nivel{NodeId::num(0, kObjectsFolder)};
    size_t visitados = 0;
    for (int profundidade = 0; profundidade < kProfundidadeNavegacao && !nivel.empty(); ++profundidade) {
        std::vector<NodeId> proximo;
        for (const NodeId& n : nivel) {
            if (++visitados > kMaxNosNavegados || nomes.size() >= kMaxItensNavegados) return nomes;
            auto resultados = c.browse({n}, 100);
            BrowseResult r = std::move(resultados.at(0));
            for (int paginas = 0;; ++paginas) {
                for (const Reference& ref : r.references) {
                    if (!ref.local || ref.node.ns == 0) continue;
                    if (ref.nodeClass == 2) {
                        const bool simples =
                            ref.node.kind == NodeId::Kind::String && (nsItens < 0 ? true : ref.node.ns == nsItens);
                        if (nomes.size() < kMaxItensNavegados)
                            nomes.push_back(simples ? ref.node.text : ref.node.toString());
                    } else if (ref.nodeClass == 1) {
                        proximo.push_back(ref.node);
                    }
                }
                if (r.continuationPoint.empty()) break;
                if (paginas > 100 || nomes.size() >= kMaxItensNavegados) {
                    c.browseNext({r.continuationPoint}, true);
                    break;
                }
                r = std::move(c.browseNext({r.continuationPoint}, false).at(0));
            }
        }
        nivel = std::move(proximo);
    }
    return nomes;
}

// Runs one operation; a failure is noted for KvOpcUaUltimoErro and answered with `naFalha`(its status).
template <class F, class G>
int32_t guardado(F&& f, G&& naFalha) {
    try {
        return f();
    } catch (const ServiceError& e) {
        anotarErro(e.what());
        return naFalha(e.status);
    } catch (const std::exception& e) {
        anotarErro(e.what());
        return naFalha(status::BadInternalError);
    }
}

// A failure answered with the operation's status code.
int32_t comoStatus(uint32_t s) { return statusDe(s); }

}  // namespace

KV_EXPORTA int32_t ConnectOPC(const char* maquina, const char* servidor, int32_t bufferizar) {
    (void)maquina;
    (void)bufferizar;
    std::string erro;
    ServerSettings config;
    if (!resolveServer(servidor ? servidor : "", loadSettings(pastaDestaBiblioteca()), config, erro)) {
        anotarErro(erro);
        return -1;
    }
    auto c = std::make_shared<Conexao>();
    c->config = config;
    ClientOptions opcoes;
    opcoes.timeoutMs = config.timeoutMs;
    opcoes.retryPauseMs = config.retryPauseMs;
    c->cliente = std::make_unique<Client>(config.url, opcoes);
    try {
        c->cliente->connect();
    } catch (const std::exception& e) {
        anotarErro(config.url + ": " + e.what());
        return -1;
    }
    std::lock_guard<std::mutex> g(tabelaTrava);
    const int32_t h = proximaConexao++;
    conexoes[h] = c;
    return h;
}

KV_EXPORTA int32_t AddOPCGroup(int32_t conexao_, const char* grupo, int32_t* taxa, float* bandaMorta) {
    (void)grupo;
    (void)taxa;
    (void)bandaMorta;
    auto c = conexao(conexao_);
    if (!c) return -1;
    std::lock_guard<std::mutex> g(c->trava);
    c->grupo = true;
    return kGrupo;
}

KV_EXPORTA int32_t NumberOfOPCItems(int32_t conexao_) {
    auto c = conexao(conexao_);
    if (!c) return 0;
    std::lock_guard<std::mutex> g(c->trava);
    return guardado(
        [&] {
            if (!c->navegou) {
                c->navegados = navegar(*c->cliente, c->config.namespaceUri);
                c->navegou = true;
            }
            return int32_t(c->navegados.size());
        },
        [](uint32_t) { return int32_t(0); });
}

KV_EXPORTA int32_t GetOPCItemName(int32_t conexao_, int32_t indice, char* nome, int32_t tamanho) {
    if (!nome || tamanho <= 0) return statusDe(kBadInvalidArgument);
    nome[0] = 0;
    auto c = conexao(conexao_);
    if (!c) return statusDe(kBadInvalidArgument);
    std::lock_guard<std::mutex> g(c->trava);
    if (indice < 0 || size_t(indice) >= c->navegados.size()) return statusDe(kBadInvalidArgument);
    const std::string& s = c->navegados[size_t(indice)];
    const size_t n = std::min(s.size(), size_t(tamanho - 1));
    std::memcpy(nome, s.data(), n);
    nome[n] = 0;
    return 0;
}

KV_EXPORTA int32_t AddOPCItem(int32_t conexao_, int32_t grupo, const char* nomeItem) {
    auto c = conexao(conexao_);
    if (!c || grupo != kGrupo || !nomeItem) return 0;
    std::lock_guard<std::mutex> g(c->trava);
    return guardado(
        [&]() -> int32_t {
            Item item;
            item.nome = aparado(nomeItem);
            if (item.nome.empty()) throw ServiceError(status::BadNodeIdInvalid, "empty item name");
            if (!itemExplicito(item.nome, item)) item.namespaceUri = c->config.namespaceUri;
            // The candidates are computed on the connection of the moment; connect first if needed.
            if (!c->cliente->connected()) c->cliente->connect();
            if (!localizar(*c->cliente, candidatos(*c->cliente, item), item))
                throw ServiceError(status::BadNodeIdUnknown, "item \"" + item.nome + "\" unknown to the server");
            if (item.namespaceUri.empty() && !item.explicito)
                item.namespaceUri = c->cliente->namespaces().at(item.no.ns);
            const int32_t h = c->proximoItem++;
            c->itens[h] = std::move(item);
            return h;
        },
        [](uint32_t) { return int32_t(0); });
}

KV_EXPORTA int32_t ReadOPCItem(int32_t conexao_, int32_t grupo, int32_t item, KvOpcValor* valor,
                               int64_t* horarioArquivo, int32_t* qualidade) {
    KvOpcValor descartado;
    if (!valor) valor = &descartado;
    std::memset(valor, 0, sizeof *valor);
    if (qualidade) *qualidade = 0;
    if (horarioArquivo) *horarioArquivo = 0;
    auto c = conexao(conexao_);
    if (!c || grupo != kGrupo) return statusDe(kBadInvalidArgument);
    std::lock_guard<std::mutex> g(c->trava);
    const auto it = c->itens.find(item);
    if (it == c->itens.end()) return statusDe(kBadInvalidArgument);
    return guardado(
        [&]() -> int32_t {
            Client& cli = *c->cliente;
            DataValue dv;
            // A read that had to connect again may have used an index of the old connection: once more.
            for (int tentativa = 0; tentativa < 2; ++tentativa) {
                if (cli.connected()) atualizar(cli, it->second);
                const uint64_t antes = cli.generation();
                dv = cli.read({{it->second.no, attribute::Value}}).at(0);
                if (cli.generation() == antes || it->second.geracao == cli.generation()) break;
                atualizar(cli, it->second);
            }
            if (horarioArquivo) *horarioArquivo = dv.sourceTimestamp ? dv.sourceTimestamp : dv.serverTimestamp;
            if (qualidade) *qualidade = status::isBad(dv.status) ? 0 : status::isUncertain(dv.status) ? 0x40 : 0xC0;
            if (status::isBad(dv.status)) return statusDe(dv.status);
            paraValor(dv, *valor);
            if (dv.hasValue && dv.value.type != BuiltinType::Null && it->second.tipo == BuiltinType::Null)
                it->second.tipo = dv.value.type;
            return 0;
        },
        comoStatus);
}

KV_EXPORTA int32_t ConvertFileTimeToVBDate(const int64_t* horarioArquivo, double* data) {
    if (!horarioArquivo || !data) return statusDe(kBadInvalidArgument);
    // The date in the workstation's local time, as the module's dates are. The offset is looked up once
    // per quarter of an hour (the C library may consult the zone file at each look-up, and the worker
    // converts a time stamp at every read).
    const int64_t segundosUnix = *horarioArquivo / 10000000 - 11644473600LL;
    static std::mutex trava;
    static int64_t quarto = INT64_MIN;
    static long deslocamentoQuarto = 0;
    long deslocamento = 0;
    {
        std::lock_guard<std::mutex> g(trava);
        if (segundosUnix / 900 != quarto) {
            const time_t t = time_t(segundosUnix);
            struct tm local {};
            deslocamentoQuarto = localtime_r(&t, &local) ? local.tm_gmtoff : 0;
            quarto = segundosUnix / 900;
        }
        deslocamento = deslocamentoQuarto;
    }
    *data = fileTimeToOleDate(*horarioArquivo) + double(deslocamento) / 86400.0;
    return 0;
}

KV_EXPORTA int32_t WriteOPCItem(int32_t conexao_, int32_t grupo, int32_t item, const KvOpcValor* valor,
                                int32_t opcoes) {
    (void)opcoes;
    auto c = conexao(conexao_);
    if (!c || grupo != kGrupo || !valor) return statusDe(kBadInvalidArgument);
    std::lock_guard<std::mutex> g(c->trava);
    const auto it = c->itens.find(item);
    if (it == c->itens.end()) return statusDe(kBadInvalidArgument);
    return guardado(
        [&]() -> int32_t {
            Client& cli = *c->cliente;
            Item& i = it->second;
            if (cli.connected()) atualizar(cli, i);
            if (i.tipo == BuiltinType::Null) {
                // The item's type is that of its value (the DataType attribute may name an abstract or
                // vendor type); a node that holds no value yet takes what the module gives.
                const DataValue dv = cli.read({{i.no, attribute::Value}}).at(0);
                atualizar(cli, i);
                if (status::isBad(dv.status)) return statusDe(dv.status);
                if (dv.hasValue && !dv.value.isArray) i.tipo = dv.value.type;
            }
            BuiltinType alvo = i.tipo;
            if (alvo == BuiltinType::Null) {
                alvo = valor->tipo == KV_OPC_INTEIRO    ? BuiltinType::Int32
                       : valor->tipo == KV_OPC_BOOLEANO ? BuiltinType::Boolean
                       : valor->tipo == KV_OPC_REAL     ? BuiltinType::Double
                                                        : BuiltinType::String;
            }
            Variant v;
            const uint32_t conv = converter(*valor, alvo, v);
            if (conv != status::Good) {
                anotarErro("value does not fit the item's data type");
                return statusDe(conv);
            }
            const auto r = cli.write({{i.no, v}});
            return statusDe(r.at(0));
        },
        comoStatus);
}

KV_EXPORTA int32_t RemoveOPCItem(int32_t conexao_, int32_t grupo, int32_t item) {
    auto c = conexao(conexao_);
    if (!c || grupo != kGrupo) return statusDe(kBadInvalidArgument);
    std::lock_guard<std::mutex> g(c->trava);
    return c->itens.erase(item) ? 0 : statusDe(kBadInvalidArgument);
}

KV_EXPORTA int32_t RemoveOPCGroup(int32_t conexao_, int32_t grupo) {
    auto c = conexao(conexao_);
    if (!c || grupo != kGrupo) return statusDe(kBadInvalidArgument);
    std::lock_guard<std::mutex> g(c->trava);
    c->itens.clear();
    c->grupo = false;
    return 0;
}

KV_EXPORTA int32_t DisconnectOPC(int32_t conexao_) {
    std::shared_ptr<Conexao> c;
    {
        std::lock_guard<std::mutex> g(tabelaTrava);
        const auto it = conexoes.find(conexao_);
        if (it == conexoes.end()) return statusDe(kBadInvalidArgument);
        c = it->second;
        conexoes.erase(it);
    }
    std::lock_guard<std::mutex> g(c->trava);
    c->cliente->disconnect();
    return 0;
}

// Why the last failed operation failed, for commissioning tools and tests (not used by the module).
KV_EXPORTA int32_t KvOpcUaUltimoErro(char* texto, int32_t tamanho) {
    if (!texto || tamanho <= 0) return statusDe(kBadInvalidArgument);
    std::lock_guard<std::mutex> g(tabelaTrava);
    const size_t n = std::min(ultimoErro.size(), size_t(tamanho - 1));
    std::memcpy(texto, ultimoErro.data(), n);
    texto[n] = 0;
    return 0;
}
