// Our OPC client library, loaded as the module loads it, against a real OPC UA server (the PLC
// simulator on node-opcua), and against servers that misbehave: a server that never answers, and
// servers whose replies are damaged or hostile.
#include "servidor_plc.h"

#include <acquisition/opc_abi.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <cstring>
#include <set>
#include <thread>

namespace {

using kvtest::ServidorPlc;

// The library's entry points, looked up by name as the module does.
struct Biblioteca {
    void* lib = nullptr;
    KvConnectOPC connect = nullptr;
    KvAddOPCGroup addGroup = nullptr;
    KvNumberOfOPCItems numberOfItems = nullptr;
    KvGetOPCItemName itemName = nullptr;
    KvAddOPCItem addItem = nullptr;
    KvReadOPCItem read = nullptr;
    KvConvertFileTimeToVBDate fileTime = nullptr;
    KvWriteOPCItem write = nullptr;
    KvRemoveOPCItem removeItem = nullptr;
    KvRemoveOPCGroup removeGroup = nullptr;
    KvDisconnectOPC disconnect = nullptr;
    int32_t (*ultimoErro)(char*, int32_t) = nullptr;

    static Biblioteca& instancia() {
        static Biblioteca b;
        if (!b.lib) {
            b.lib = dlopen(KV_WTCLIENT, RTLD_NOW | RTLD_LOCAL);
            if (!b.lib) throw std::runtime_error(dlerror());
            const auto f = [&](const char* n) { return dlsym(b.lib, n); };
            b.connect = reinterpret_cast<KvConnectOPC>(f("ConnectOPC"));
            b.addGroup = reinterpret_cast<KvAddOPCGroup>(f("AddOPCGroup"));
            b.numberOfItems = reinterpret_cast<KvNumberOfOPCItems>(f("NumberOfOPCItems"));
            b.itemName = reinterpret_cast<KvGetOPCItemName>(f("GetOPCItemName"));
            b.addItem = reinterpret_cast<KvAddOPCItem>(f("AddOPCItem"));
            b.read = reinterpret_cast<KvReadOPCItem>(f("ReadOPCItem"));
            b.fileTime = reinterpret_cast<KvConvertFileTimeToVBDate>(f("ConvertFileTimeToVBDate"));
            b.write = reinterpret_cast<KvWriteOPCItem>(f("WriteOPCItem"));
            b.removeItem = reinterpret_cast<KvRemoveOPCItem>(f("RemoveOPCItem"));
            b.removeGroup = reinterpret_cast<KvRemoveOPCGroup>(f("RemoveOPCGroup"));
            b.disconnect = reinterpret_cast<KvDisconnectOPC>(f("DisconnectOPC"));
            b.ultimoErro = reinterpret_cast<int32_t (*)(char*, int32_t)>(f("KvOpcUaUltimoErro"));
        }
        return b;
    }

    std::string erro() const {
        char b[512];
        ultimoErro(b, sizeof b);
        return b;
    }
};

KvOpcValor texto(const char* t) {
    KvOpcValor v;
    std::memset(&v, 0, sizeof v);
    v.tipo = KV_OPC_TEXTO;
    std::strncpy(v.texto, t, sizeof v.texto - 1);
    return v;
}

class ClienteOpcUa : public ::testing::Test {
protected:
    Biblioteca& b = Biblioteca::instancia();
    QTemporaryDir dir;
    int32_t conexao = -1;
    int32_t grupo = 0;

    void SetUp() override {
        // No settings file unless a test writes one.
        qputenv("KV_OPCUA_INI", dir.filePath(QStringLiteral("OPCUA.INI")).toLocal8Bit());
    }
    void TearDown() override {
        if (conexao > 0) b.disconnect(conexao);
        qunsetenv("KV_OPCUA_INI");
    }

    void configuracao(const QString& texto) {
        QFile f(dir.filePath(QStringLiteral("OPCUA.INI")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(texto.toUtf8());
    }

    void conectar(const QString& servidor) {
        conexao = b.connect("", servidor.toUtf8().constData(), -1);
        ASSERT_GT(conexao, 0) << b.erro();
        int32_t taxa = 0;
        float banda = 0;
        grupo = b.addGroup(conexao, "", &taxa, &banda);
    }

    int32_t item(const char* nome) { return b.addItem(conexao, grupo, nome); }

    // Reads an item; the status, and the value as the module reads it (empty for none).
    std::pair<int32_t, std::string> ler(int32_t h) {
        KvOpcValor v;
        int64_t horario = 0;
        int32_t qualidade = 0;
        const int32_t s = b.read(conexao, grupo, h, &v, &horario, &qualidade);
        switch (v.tipo) {
            case KV_OPC_INTEIRO:
                return {s, QString::number(v.inteiro).toStdString()};
            case KV_OPC_BOOLEANO:
                return {s, v.inteiro ? "True" : "False"};
            case KV_OPC_TEXTO:
                return {s, v.texto};
            default:
                return {s, ""};
        }
    }

    // Repeats a read until it succeeds (a server coming back), for at most `ms`.
    bool lerAte(int32_t h, int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (ler(h).first == 0) return true;
            QThread::msleep(100);
        }
        return false;
    }
};

TEST_F(ClienteOpcUa, ConnectsBrowsesReadsAndWritesInTheItemsOwnTypes) {
    ServidorPlc plc;
    ASSERT_TRUE(plc.iniciar()) << plc.erro.toStdString();
    conectar(plc.url);

    // The browse offers the PLC's items, named as the workstation's settings name them.
    const int n = b.numberOfItems(conexao);
    std::set<std::string> nomes;
    for (int i = 0; i < n; ++i) {
        char nome[101] = {};
        EXPECT_EQ(b.itemName(conexao, i, nome, 100), 0);
        nomes.insert(nome);
    }
    EXPECT_EQ(n, 34);
    for (const char* e : {"Esteira.CaixaPronta", "Esteira.ErpPronto", "Esteira.Dados[0]", "Esteira.Dados[31]"})
        EXPECT_TRUE(nomes.count(e)) << e;

    const int32_t pronto = item("Esteira.CaixaPronta");
    const int32_t erp = item("Esteira.ErpPronto");
    ASSERT_GT(pronto, 0) << b.erro();
    ASSERT_GT(erp, 0) << b.erro();

    KvOpcValor v;
    int64_t horario = 0;
    int32_t qualidade = 0;
    ASSERT_EQ(b.read(conexao, grupo, pronto, &v, &horario, &qualidade), 0);
    EXPECT_EQ(v.tipo, KV_OPC_INTEIRO);
    EXPECT_EQ(v.inteiro, 0);
    EXPECT_EQ(qualidade, 0xC0);
    double data = 0;
    EXPECT_EQ(b.fileTime(&horario, &data), 0);
    EXPECT_GT(data, 46000.0);  // a date of this century, as days since 30 December 1899

    // The module writes texts; the ready item is an Int16 and gets an Int16.
    struct Escrita {
        const char* valor;
        bool aceita;
        const char* lido;
    };
    for (const Escrita& e : {Escrita{"1", true, "1"}, Escrita{" 0 ", true, "0"}, Escrita{"abc", false, "0"},
                             Escrita{"70000", false, "0"}, Escrita{"1.5", false, "0"}, Escrita{"-1", true, "-1"}}) {
        const KvOpcValor t = texto(e.valor);
        const int32_t s = b.write(conexao, grupo, erp, &t, 0);
        EXPECT_EQ(s == 0, e.aceita) << e.valor << " " << std::hex << s;
        EXPECT_EQ(ler(erp).second, e.lido) << e.valor;
    }
    EXPECT_TRUE(plc.esperarLinha(QStringLiteral("ESCRITA Esteira.ErpPronto -1")));

    // Items the server does not have get no handle; a full NodeId names its namespace itself.
    EXPECT_EQ(item("Esteira.Inexistente"), 0);
    EXPECT_NE(b.erro().find("Esteira.Inexistente"), std::string::npos) << b.erro();
    EXPECT_EQ(item(""), 0);
    EXPECT_GT(item(("nsu=" + plc.namespaceUri.toStdString() + ";s=Esteira.Dados[3]").c_str()), 0) << b.erro();
    EXPECT_EQ(item("ns=1;s=Esteira.ErpPronto"), 0) << "namespace 1 is not the PLC's";
    EXPECT_GT(item("i=2258"), 0) << "the server's clock, by its standard NodeId";

    // Handles of another connection or group are refused, not guessed.
    EXPECT_NE(b.read(conexao + 100, grupo, pronto, &v, &horario, &qualidade), 0);
    EXPECT_NE(b.read(conexao, grupo, 999, &v, &horario, &qualidade), 0);
    EXPECT_EQ(b.removeItem(conexao, grupo, pronto), 0);
    EXPECT_NE(b.read(conexao, grupo, pronto, &v, &horario, &qualidade), 0);
    EXPECT_EQ(b.removeGroup(conexao, grupo), 0);
    EXPECT_EQ(b.disconnect(conexao), 0);
    EXPECT_NE(b.disconnect(conexao), 0);
    conexao = -1;
}

TEST_F(ClienteOpcUa, TheSettingsFileNamesTheServerAndItsNamespace) {
    ServidorPlc plc;
    ASSERT_TRUE(plc.iniciar()) << plc.erro.toStdString();
    configuracao(QStringLiteral("[Tarvo.Esteira.1]\nEndereco=%1\nNamespace=%2\n"
                                "[Outro.Namespace]\nEndereco=%1\nNamespace=urn:nao:existe\n")
                     .arg(plc.url, plc.namespaceUri));
    conectar(QStringLiteral("TARVO.ESTEIRA.1"));
    EXPECT_GT(item("Esteira.CaixaPronta"), 0) << b.erro();
    b.disconnect(conexao);

    conectar(QStringLiteral("Outro.Namespace"));
    EXPECT_EQ(item("Esteira.CaixaPronta"), 0);
    b.disconnect(conexao);
    conexao = -1;

    EXPECT_EQ(b.connect("", "Tarvo.Esteira.9", -1), -1);
    EXPECT_NE(b.erro().find("Tarvo.Esteira.9"), std::string::npos) << b.erro();
}

// The PLC switched off in the middle of a run and on again, a gateway that cuts its connections, an
// idle time-out and a short-lived secure channel: reads fail while the server is away and come back
// on their own, with no new set-up by the caller.
TEST_F(ClienteOpcUa, FollowsAServerThatGoesAwayAndComesBack) {
    ServidorPlc plc;
    ASSERT_TRUE(plc.iniciar(
        {QStringLiteral("--ocioso"), QStringLiteral("700"), QStringLiteral("--vida-token"), QStringLiteral("2500")}))
        << plc.erro.toStdString();
    configuracao(QStringLiteral("[Geral]\nTempoLimiteMs=2000\nPausaReconexaoMs=200\n"));
    conectar(plc.url);
    const int32_t erp = item("Esteira.ErpPronto");
    ASSERT_GT(erp, 0);

    // Reads across several token lifetimes: the channel is renewed in time, nothing fails.
    QElapsedTimer t;
    t.start();
    int leituras = 0;
    while (t.elapsed() < 4000) {
        ASSERT_EQ(ler(erp).first, 0) << b.erro() << " after " << t.elapsed() << " ms";
        ++leituras;
        QThread::msleep(50);
    }
    EXPECT_GT(leituras, 20);

    // Idle beyond the server's limit: the dropped connection is made again by the next read.
    QThread::msleep(1200);
    EXPECT_TRUE(plc.esperarLinha(QStringLiteral("OCIOSA"), 3000));
    EXPECT_EQ(ler(erp).first, 0) << b.erro();

    plc.comando(QStringLiteral("derrubar"));
    EXPECT_TRUE(plc.esperarLinha(QStringLiteral("DERRUBADA")));
    EXPECT_EQ(ler(erp).first, 0) << b.erro();

    // Switched off: reads fail, each within the time-out; switched on again: they come back.
    plc.derrubarServidor();
    for (int i = 0; i < 3; ++i) EXPECT_NE(ler(erp).first, 0);
    const KvOpcValor um = texto("1");
    EXPECT_NE(b.write(conexao, grupo, erp, &um, 0), 0);
    ASSERT_TRUE(plc.reiniciar()) << plc.erro.toStdString();
    ASSERT_TRUE(lerAte(erp, 10000)) << b.erro();
    EXPECT_EQ(b.write(conexao, grupo, erp, &um, 0), 0) << b.erro();
    EXPECT_TRUE(plc.esperarLinha(QStringLiteral("ESCRITA Esteira.ErpPronto 1")));
}

// A peer that accepts the connection and then plays one scripted reply to the Hello.
class ServidorHostil {
public:
    explicit ServidorHostil(std::string resposta, bool fechar) : resposta_(std::move(resposta)), fechar_(fechar) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t n = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        porta = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            char buf[4096];
            (void)!::recv(c, buf, sizeof buf, 0);  // the Hello
            if (!resposta_.empty()) (void)!::send(c, resposta_.data(), resposta_.size(), MSG_NOSIGNAL);
            if (!fechar_) {
                while (!parar_) ::usleep(20000);
            }
            ::close(c);
        });
    }
    ~ServidorHostil() {
        parar_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    int porta = 0;

private:
    std::string resposta_;
    bool fechar_;
    int fd_ = -1;
    std::atomic<bool> parar_{false};
    std::thread thread_;
};

std::string quadro(const char* tipo, char pedaco, const std::string& corpo, int64_t tamanho = -1) {
    std::string f(tipo, 3);
    f += pedaco;
    const uint32_t n = tamanho < 0 ? uint32_t(8 + corpo.size()) : uint32_t(tamanho);
    for (int k = 0; k < 4; ++k) f += char(n >> (8 * k));
    return f + corpo;
}

std::string u32s(std::initializer_list<uint32_t> vs) {
    std::string s;
    for (uint32_t v : vs)
        for (int k = 0; k < 4; ++k) s += char(v >> (8 * k));
    return s;
}

TEST_F(ClienteOpcUa, MisbehavingServersAreRefusedWithinTheTimeOut) {
    configuracao(QStringLiteral("[Geral]\nTempoLimiteMs=800\nPausaReconexaoMs=0\n"));
    struct Caso {
        const char* nome;
        std::string resposta;
        bool fechar;
    };
    const std::vector<Caso> casos = {
        {"silent server", "", false},
        {"closes at once", "", true},
        {"error message", quadro("ERR", 'F', u32s({0x80AC0000}) + u32s({4}) + "nope"), true},
        {"acknowledge of 4 GiB", quadro("ACK", 'F', u32s({0, 65536, 65536, 0, 0}), 0xFFFFFFFFll), false},
        {"acknowledge with a tiny buffer", quadro("ACK", 'F', u32s({0, 16, 16, 0, 0})), false},
        {"truncated acknowledge", quadro("ACK", 'F', u32s({0, 65536})).substr(0, 12), true},
        {"garbage", std::string(64, '\xff'), false},
        {"a message instead of the acknowledge", quadro("MSG", 'F', std::string(40, '\0')), false},
        {"acknowledge, then nothing", quadro("ACK", 'F', u32s({0, 65536, 65536, 0, 0})), false},
        {"acknowledge, then a closed door", quadro("ACK", 'F', u32s({0, 65536, 65536, 0, 0})), true},
    };
    for (const Caso& c : casos) {
        ServidorHostil s(c.resposta, c.fechar);
        QElapsedTimer t;
        t.start();
        const int32_t h = b.connect("", QStringLiteral("opc.tcp://127.0.0.1:%1").arg(s.porta).toUtf8().constData(), -1);
        EXPECT_EQ(h, -1) << c.nome;
        EXPECT_FALSE(b.erro().empty()) << c.nome;
        // Bounded by the configured time-out (800 ms), with room for a loaded machine.
        EXPECT_LT(t.elapsed(), 5000) << c.nome;
    }
    // Nobody listening at all.
    EXPECT_EQ(b.connect("", "opc.tcp://127.0.0.1:1", -1), -1);
    EXPECT_NE(b.erro().find("refused"), std::string::npos) << b.erro();
}

}  // namespace
