// The line PLC as the module's OPC client library sees it, held in memory: items are created when a
// client registers them (any non-empty name, unless a test marked it as refused), reads return their
// current values, writes store them. The PLC's own rule of the handshake is kept: when the ERP writes
// "0" (busy) to its ready item, the PLC clears its box-ready item.
//
// Driving entry points (kvsim_plc_*) let tests and tools set and inspect items, refuse connections or
// items, make reads fail, and read a journal of the writes and data reads. A feeder thread can play a
// file of box readings: each box is published (one character code per data item, then box-ready = 1)
// when the ERP's ready item reads "1". The feeder file is the environment's KV_PLC_CAIXAS (empty: no
// feeder), else plc-caixas.txt beside this library when present; KV_PLC_INTERVALO_MS sets the pause
// between boxes (default 3000). Any reset from a driver turns the feeder off.
#include "acquisition/opc_abi.h"
#include "runtime/cformat.h"

#include <dlfcn.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#define KV_EXPORTA extern "C" __attribute__((visibility("default")))

namespace {

using Relogio = std::chrono::steady_clock;

struct Item {
    KvOpcValor valor{};
    uint64_t leituras = 0;
    int64_t ultimaLeituraNs = 0;
    bool falhaLeitura = false;
};

struct Estado {
    std::mutex m;
    std::map<std::string, Item> itens;
    std::map<int32_t, std::string> handles;
    int32_t proximoHandle = 1;
    std::set<int32_t> conexoes;
    int32_t proximaConexao = 1;
    bool recusarConexao = false;
    std::set<std::string> itensRecusados;
    std::deque<std::string> diario;
    bool limparAoOcupar = true;
    bool entregaUnica = false;  // box-ready drops as soon as the box's first data item has been read
    std::string tagIdent = "Esteira.CaixaPronta";
    std::string tagDados = "Esteira.Dados";
    std::string tagErp = "Esteira.ErpPronto";

    // feeder
    std::vector<std::string> caixas;
    size_t proximaCaixa = 0;
    int intervaloMs = 3000;
    Relogio::time_point proximaEntrega{};
    bool alimentadorLigado = false;
    bool alimentadorDecidido = false;
    uint64_t entregues = 0;
};

Estado& estado() {
    static Estado* e = new Estado;  // lives as long as the process: the feeder thread may still run
    return *e;
}

std::thread* alimentador = nullptr;
std::atomic<bool> alimentadorAtivo{false};

int64_t agoraNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Relogio::now().time_since_epoch()).count();
}

KvOpcValor texto(const std::string& s) {
    KvOpcValor v{};
    v.tipo = KV_OPC_TEXTO;
    std::strncpy(v.texto, s.c_str(), sizeof v.texto - 1);
    return v;
}

KvOpcValor inteiro(int64_t i) {
    KvOpcValor v{};
    v.tipo = KV_OPC_INTEIRO;
    v.inteiro = i;
    return v;
}

std::string comoTexto(const KvOpcValor& v) {
    switch (v.tipo) {
        case KV_OPC_INTEIRO:
            return rt::integerText(v.inteiro);
        case KV_OPC_REAL:
            return rt::doubleText(v.real, 15);
        case KV_OPC_BOOLEANO:
            return v.inteiro ? "True" : "False";
        case KV_OPC_TEXTO:
            return std::string(v.texto, strnlen(v.texto, sizeof v.texto));
        default:
            return {};
    }
}

void anotar(Estado& e, std::string linha) {
    e.diario.push_back(std::move(linha));
    while (e.diario.size() > 20000) e.diario.pop_front();
}

std::string nomeDado(const Estado& e, int i) { return e.tagDados + "[" + rt::integerText(i) + "]"; }

// Publishes one box reading: one character code per data item, the rest empty, then box-ready = 1.
void publicar(Estado& e, const std::string& leitura) {
    for (int i = 0; i < 32; ++i) {
        KvOpcValor v{};
        if (i < int(leitura.size())) v = inteiro(static_cast<unsigned char>(leitura[size_t(i)]));
        e.itens[nomeDado(e, i)].valor = v;
    }
    e.itens[e.tagIdent].valor = inteiro(1);
    ++e.entregues;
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

std::vector<std::string> lerCaixas(const std::string& arquivo) {
    std::vector<std::string> r;
    std::ifstream in(arquivo);
    std::string linha;
    while (std::getline(in, linha)) {
        while (!linha.empty() && (linha.back() == '\r' || linha.back() == ' ')) linha.pop_back();
        if (linha.empty() || linha[0] == '#') continue;
        r.push_back(linha);
    }
    return r;
}

void cicloAlimentador() {
    while (alimentadorAtivo) {
        {
            Estado& e = estado();
            std::lock_guard<std::mutex> g(e.m);
            if (e.alimentadorLigado && e.proximaCaixa < e.caixas.size() && Relogio::now() >= e.proximaEntrega &&
                comoTexto(e.itens[e.tagErp].valor) == "1" && comoTexto(e.itens[e.tagIdent].valor) != "1") {
                publicar(e, e.caixas[e.proximaCaixa++]);
                e.proximaEntrega = Relogio::now() + std::chrono::milliseconds(e.intervaloMs);
                anotar(e, "F caixa " + rt::integerText(e.proximaCaixa));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void iniciarThreadAlimentador() {
    if (alimentador) return;
    alimentadorAtivo = true;
    alimentador = new std::thread(cicloAlimentador);
    alimentador->detach();
}

// Called with the lock held on the first connection: the feeder set up from the environment.
void decidirAlimentador(Estado& e) {
    if (e.alimentadorDecidido) return;
    e.alimentadorDecidido = true;
    std::string arquivo;
    if (const char* env = std::getenv("KV_PLC_CAIXAS"))
        arquivo = env;
    else {
        const std::string padrao = pastaDestaBiblioteca() + "/plc-caixas.txt";
        if (std::ifstream(padrao).good()) arquivo = padrao;
    }
    if (arquivo.empty()) return;
    if (const char* iv = std::getenv("KV_PLC_INTERVALO_MS")) e.intervaloMs = std::max(0, std::atoi(iv));
    e.caixas = lerCaixas(arquivo);
    e.proximaCaixa = 0;
    e.proximaEntrega = Relogio::now() + std::chrono::milliseconds(e.intervaloMs);
    e.alimentadorLigado = !e.caixas.empty();
    if (e.alimentadorLigado) iniciarThreadAlimentador();
}

bool conexaoValida(const Estado& e, int32_t c) { return e.conexoes.count(c) != 0; }

const std::string* itemDoHandle(const Estado& e, int32_t c, int32_t h) {
    if (!conexaoValida(e, c)) return nullptr;
    auto it = e.handles.find(h);
    return it == e.handles.end() ? nullptr : &it->second;
}

}  // namespace

// ---- the client library's entry points -----------------------------------------------------------

KV_EXPORTA int32_t ConnectOPC(const char* maquina, const char* servidor, int32_t bufferizar) {
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.m);
    decidirAlimentador(e);
    if (e.recusarConexao || !servidor || !*servidor) return -1;
    const int32_t c = e.proximaConexao++;
    e.conexoes.insert(c);
    anotar(e, std::string("C ") + servidor);
    return c;
}

KV_EXPORTA int32_t AddOPCGroup(int32_t conexao, const char* grupo, int32_t* taxa, float* bandaMorta) {
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.m);
    return conexaoValida(e, conexao) ? conexao * 1000 : -1;
}

KV_EXPORTA int32_t NumberOfOPCItems(int32_t conexao) {
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.m);
    return conexaoValida(e, conexao) ? int32_t(e.itens.size()) : 0;
}

KV_EXPORTA int32_t GetOPCItemName(int32_t conexao, int32_t indice, char* nome, int32_t tamanho) {
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.m);
    if (!nome || tamanho <= 0) return -1;
    nome[0] = 0;
    if (!conexaoValida(e, conexao) || indice < 0 || size_t(indice) >= e.itens.size()) return -1;
    auto it = e.itens.begin();
    std::advance(it, indice);
    std::strncpy(nome, it->first.c_str(), size_t(tamanho) - 1);
    nome[tamanho - 1] = 0;
    return 0;
}

KV_EXPORTA int32_t AddOPCItem(int32_t conexao, int32_t grupo, const char* item) {
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.m);
    if (!conexaoValida(e, conexao) || !item || !*item || e.itensRecusados.count(item)) return 0;
    const int32_t h = e.proximoHandle++;
    e.handles[h] = item;
    e.itens[item];  // created empty when new
    return h;
}

KV_EXPORTA int32_t ReadOPCItem(int32_t conexao, int32_t grupo, int32_t item, KvOpcValor* valor, int64_t* horarioArquivo,
                               int32_t* qualidade) {
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.m);
    const std::string* nome = itemDoHandle(e, conexao, item);
    if (!nome || !valor) return -1;
    Item& it = e.itens[*nome];
    if (it.falhaLeitura) return -2;
    *valor = it.valor;
    ++it.leituras;
    it.ultimaLeituraNs = agoraNs();
    // 100-ns intervals since 1601-01-01 of the system clock, as a FILETIME.
    if (horarioArquivo) {
        const auto desde1970 =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        *horarioArquivo = desde1970 * 10 + 116444736000000000LL;
    }
    if (qualidade) *qualidade = 192;
    if (*nome != e.tagIdent) anotar(e, "R " + *nome + "=" + comoTexto(it.valor));
    if (e.entregaUnica && *nome == nomeDado(e, 0)) e.itens[e.tagIdent].valor = inteiro(0);
    return 0;
}

KV_EXPORTA int32_t ConvertFileTimeToVBDate(const int64_t* horarioArquivo, double* data) {
    if (!horarioArquivo || !data) return -1;
    // Days since 1899-12-30: the FILETIME epoch is 109205 days before it.
    *data = double(*horarioArquivo) / 864000000000.0 - 109205.0;
    return 0;
}

KV_EXPORTA int32_t WriteOPCItem(int32_t conexao, int32_t grupo, int32_t item, const KvOpcValor* valor, int32_t opcoes) {
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.m);
    const std::string* nome = itemDoHandle(e, conexao, item);
    if (!nome || !valor) return -1;
    const std::string n = *nome;
    e.itens[n].valor = *valor;
    anotar(e, "W " + n + "=" + comoTexto(*valor));
    if (e.limparAoOcupar && n == e.tagErp && comoTexto(*valor) == "0") e.itens[e.tagIdent].valor = inteiro(0);
    return 0;
}

KV_EXPORTA int32_t RemoveOPCItem(int32_t conexao, int32_t grupo, int32_t item) {
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.m);
    if (!itemDoHandle(e, conexao, item)) return -1;
    e.handles.erase(item);
    return 0;
}

KV_EXPORTA int32_t RemoveOPCGroup(int32_t conexao, int32_t grupo) {
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.m);
    return conexaoValida(e, conexao) ? 0 : -1;
}

KV_EXPORTA int32_t DisconnectOPC(int32_t conexao) {
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.m);
    if (!e.conexoes.erase(conexao)) return -1;
    anotar(e, "D");
    return 0;
}

// ---- driving entry points ------------------------------------------------------------------------

// Forgets every item, handle, connection, refusal and journal line, and turns the feeder off.
KV_EXPORTA void kvsim_plc_reiniciar() {
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.m);
    e.itens.clear();
    e.handles.clear();
    e.conexoes.clear();
    e.recusarConexao = false;
    e.itensRecusados.clear();
    e.diario.clear();
    e.limparAoOcupar = true;
    e.entregaUnica = false;
    e.caixas.clear();
    e.alimentadorLigado = false;
    e.alimentadorDecidido = true;
    e.entregues = 0;
}

// Names of the box-ready item, the base of the data items and the ERP's ready item (the PLC's rule and
// the feeder use them).
KV_EXPORTA void kvsim_plc_tags(const char* ident, const char* dados, const char* erp) {
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.m);
    e.tagIdent = ident;
    e.tagDados = dados;
    e.tagErp = erp;
}

KV_EXPORTA void kvsim_plc_definir(const char* item, const KvOpcValor* valor) {
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.m);
    e.itens[item].valor = valor ? *valor : KvOpcValor{};
}

KV_EXPORTA void kvsim_plc_definir_texto(const char* item, const char* valor) {
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.m);
    e.itens[item].valor = valor ? texto(valor) : KvOpcValor{};
}

KV_EXPORTA void kvsim_plc_definir_inteiro(const char* item, int64_t valor) {
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.m);
    e.itens[item].valor = inteiro(valor);
}

// Publishes a box reading on the data items and raises box-ready, as the PLC does.
KV_EXPORTA void kvsim_plc_publicar_caixa(const char* leitura) {
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.m);
    publicar(e, leitura ? leitura : "");
}

// The item's value as text into buffer; returns 0, or -1 when the item does not exist.
KV_EXPORTA int32_t kvsim_plc_valor(const char* item, char* buffer, int32_t tamanho) {
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.m);
    if (tamanho > 0) buffer[0] = 0;
    auto it = e.itens.find(item);
    if (it == e.itens.end()) return -1;
    if (tamanho > 0) {
        std::strncpy(buffer, comoTexto(it->second.valor).c_str(), size_t(tamanho) - 1);
        buffer[tamanho - 1] = 0;
    }
    return 0;
}

KV_EXPORTA uint64_t kvsim_plc_leituras(const char* item) {
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.m);
    auto it = e.itens.find(item);
    return it == e.itens.end() ? 0 : it->second.leituras;
}

// Monotonic time (ns, steady clock of the process) of the item's last read; 0 when never read.
KV_EXPORTA int64_t kvsim_plc_ultima_leitura_ns(const char* item) {
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.m);
    auto it = e.itens.find(item);
    return it == e.itens.end() ? 0 : it->second.ultimaLeituraNs;
}

KV_EXPORTA void kvsim_plc_recusar_conexao(int32_t recusar) {
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.m);
    e.recusarConexao = recusar != 0;
}

KV_EXPORTA void kvsim_plc_recusar_item(const char* item) {
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.m);
    e.itensRecusados.insert(item);
}

KV_EXPORTA void kvsim_plc_falhar_leitura(const char* item, int32_t falhar) {
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.m);
    e.itens[item].falhaLeitura = falhar != 0;
}

// Whether the PLC clears box-ready when the ERP writes "0" to its ready item (default on).
KV_EXPORTA void kvsim_plc_limpar_ao_ocupar(int32_t limpar) {
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.m);
    e.limparAoOcupar = limpar != 0;
}

// Whether the PLC drops box-ready as soon as the box's first data item was read, so that each box is
// read exactly once whatever the timing of the ERP's busy signal (default off).
KV_EXPORTA void kvsim_plc_entrega_unica(int32_t unica) {
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.m);
    e.entregaUnica = unica != 0;
}

// Number of open connections.
KV_EXPORTA int32_t kvsim_plc_conexoes() {
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.m);
    return int32_t(e.conexoes.size());
}

// The journal, one event a line: "C server", "W item=value", "R item=value" (data items only),
// "D" (disconnection), "F caixa N" (feeder). Returns the length needed.
KV_EXPORTA int32_t kvsim_plc_diario(char* buffer, int32_t tamanho) {
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.m);
    std::string s;
    for (const auto& l : e.diario) s += l + "\n";
    if (buffer && tamanho > 0) {
        std::strncpy(buffer, s.c_str(), size_t(tamanho) - 1);
        buffer[tamanho - 1] = 0;
    }
    return int32_t(s.size() + 1);
}

KV_EXPORTA void kvsim_plc_limpar_diario() {
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.m);
    e.diario.clear();
}

// Turns the feeder on with a file of box readings (interval in ms between boxes); an empty name stops it.
KV_EXPORTA int32_t kvsim_plc_alimentador(const char* arquivo, int32_t intervaloMs) {
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.m);
    e.alimentadorDecidido = true;
    e.caixas = arquivo && *arquivo ? lerCaixas(arquivo) : std::vector<std::string>{};
    e.proximaCaixa = 0;
    e.intervaloMs = std::max(0, int(intervaloMs));
    e.proximaEntrega = Relogio::now();
    e.alimentadorLigado = !e.caixas.empty();
    if (e.alimentadorLigado) iniciarThreadAlimentador();
    return int32_t(e.caixas.size());
}

KV_EXPORTA uint64_t kvsim_plc_caixas_entregues() {
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.m);
    return e.entregues;
}
