// The OPC UA client's protocol layer without a server: what it writes reads back, what technicians
// write resolves, and no reply a server can send (damaged, truncated, hostile) makes it read past a
// message, allocate without bound or crash: every such reply is a DecodeError or a ServiceError.
#include <binary.h>
#include <client.h>
#include <messages.h>
#include <settings.h>

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace opcua;

namespace {

// A valid response body (type id onwards) as a server would send it.
std::string cabecalhoResposta(uint32_t tipo, uint32_t resultado = 0) {
    Encoder e;
    e.nodeId(NodeId::num(0, tipo));
    e.i64(nowFileTime());
    // The parsers take only the body and, for some, a count, so no expected request handle is
    // passed to compare with this 7.
    e.u32(7);
    e.u32(resultado);
    e.u8(0);    // no diagnostics
    e.i32(-1);  // string table
    e.nullExtensionObject();
    return e.take();
}

std::string respostaLeitura() {
    Encoder e;
    e.raw(cabecalhoResposta(typeId::ReadResponse));
    // This count has to equal the 3 that callers hand to parseRead. A reply with another number of
    // results is refused, as the "fewer values than asked" case shows.
    e.i32(3);
    DataValue a;
    a.hasValue = true;
    a.value.type = BuiltinType::Int16;
    a.value.i = 49;
    a.sourceTimestamp = nowFileTime();
    e.dataValue(a);
    DataValue b;
    b.hasValue = true;
    b.value.type = BuiltinType::String;
    b.value.s = "Esteira";
    e.dataValue(b);
    DataValue c;
    // Only the status is set here. hasValue stays false, so the third result is a per-item failure
    // inside a reply whose service result is good.
    c.status = status::BadNodeIdUnknown;
    e.dataValue(c);
    e.i32(-1);
    return e.take();
}

std::string respostaNavegacao() {
    Encoder e;
    e.raw(cabecalhoResposta(typeId::BrowseResponse));
    // One result for one browsed node: its status, its continuation point, then the counted
    // references. parseBrowse is told to expect 1, so this count must stay in step with the calls.
    e.i32(1);
    e.u32(0);
    e.byteString("cp1");
    e.i32(2);
    for (const char* nome : {"Esteira.CaixaPronta", "Esteira.Dados[0]"}) {
        e.nodeId(NodeId::num(0, 47));
        e.boolean(true);
        e.nodeId(NodeId::str(3, nome));
        e.u16(3);
        e.string(nome);
        // The display name is a localized text. Mask 2 announces text without a locale, so exactly
        // one string may follow; a mask that announced both would make the parser take the next
        // fields for text.
        e.u8(2);
        e.string(nome);
        e.u32(2);
        e.nodeId(NodeId::num(0, 63));
    }
    e.i32(-1);
    return e.take();
}

std::string respostaEndpoints() {
    Encoder e;
    e.raw(cabecalhoResposta(typeId::GetEndpointsResponse));
    e.i32(1);
    e.string("opc.tcp://127.0.0.1:4840");
    e.string("urn:plc");
    e.string("urn:plc:produto");
    // As in the browse reply, mask 2 means that a single string follows as the application's name.
    e.u8(2);
    e.string("PLC");
    e.u32(0);
    e.nullString();
    e.nullString();
    e.i32(-1);
    e.nullString();  // certificate
    e.u32(1);
    e.string(kPolicyNone);
    // One user token policy follows: its id, token type 0 (anonymous) and three null strings.
    // ValidRepliesParse relies on this entry for both the anonymous flag and the id "anonimo".
    e.i32(1);
    e.string("anonimo");
    e.u32(0);
    e.nullString();
    e.nullString();
    e.nullString();
    e.string("http://opcfoundation.org/UA-Profile/Transport/uatcp-uasc-uabinary");
    e.u8(0);
    return e.take();
}

// Every parser of a server's reply, as the client calls it on a complete message.
const std::vector<std::pair<const char*, std::function<void(const std::string&)>>>& analisadores() {
    // Built on the first call and shared afterwards. The counts passed to read, browse and write
    // are fixed, so a body with another number of results must end in an error. The "ack" entry
    // takes the bytes directly, because an acknowledge carries no type id or response header.
    static const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> a = {
        {"read",
         [](const std::string& b) {
             Decoder d(b);
             parseRead(d, 3);
         }},
        {"browse",
         [](const std::string& b) {
             Decoder d(b);
             parseBrowse(d, typeId::BrowseResponse, 1);
         }},
        {"endpoints",
         [](const std::string& b) {
             Decoder d(b);
             parseGetEndpoints(d);
         }},
        {"write",
         [](const std::string& b) {
             Decoder d(b);
             parseWrite(d, 1);
         }},
        {"session",
         [](const std::string& b) {
             Decoder d(b);
             parseCreateSession(d);
         }},
        {"activate",
         [](const std::string& b) {
             Decoder d(b);
             parseActivateSession(d);
         }},
        {"channel",
         [](const std::string& b) {
             Decoder d(b);
             parseOpenSecureChannelResponse(d);
         }},
        {"ack", [](const std::string& b) { parseAcknowledge(b); }},
    };
    return a;
}

// Runs a parser on bytes a server sent: only the two errors of the protocol may come out.
void semFalhaGrave(const std::function<void(const std::string&)>& f, const std::string& bytes) {
    // Returning normally is accepted too, since damage may leave a body that still parses.
    // Anything else thrown, such as std::bad_alloc or std::length_error, leaves this function and
    // fails the calling test.
    try {
        f(bytes);
    } catch (const DecodeError&) {
    } catch (const ServiceError&) {}
}

}  // namespace

TEST(ProtocoloOpcUa, ValidRepliesParse) {
    const std::string leitura = respostaLeitura();
    Decoder d(leitura);
    const auto v = parseRead(d, 3);
    // The assertion ends the test on a wrong size, so the indexing of v[0] to v[2] below stays in
    // range.
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].value.type, BuiltinType::Int16);
    EXPECT_EQ(v[0].value.i, 49);
    EXPECT_EQ(v[1].value.s, "Esteira");
    EXPECT_EQ(v[2].status, status::BadNodeIdUnknown);
    EXPECT_FALSE(v[2].hasValue);

    const std::string nav = respostaNavegacao();
    Decoder n(nav);
    const auto b = parseBrowse(n, typeId::BrowseResponse, 1);
    // at(0) throws on an empty result list, which makes the test fail instead of indexing past the
    // end. The size check then protects references[1].
    ASSERT_EQ(b.at(0).references.size(), 2u);
    EXPECT_EQ(b[0].continuationPoint, "cp1");
    EXPECT_EQ(b[0].references[1].node, NodeId::str(3, "Esteira.Dados[0]"));
    EXPECT_EQ(b[0].references[1].nodeClass, 2u);

    const std::string ep = respostaEndpoints();
    Decoder e(ep);
    const auto eps = parseGetEndpoints(e);
    ASSERT_EQ(eps.size(), 1u);
    EXPECT_TRUE(eps[0].anonymous);
    EXPECT_EQ(eps[0].anonymousPolicyId, "anonimo");

    // A ServiceFault, or a bad service result, is the server's refusal with its code.
    const std::string falha = cabecalhoResposta(typeId::ServiceFault, status::BadSessionIdInvalid);
    // The body announces a ServiceFault where a read response is expected. The parser must report
    // the code in the header instead of complaining about the type; a DecodeError would not be
    // caught below and would fail the test.
    Decoder f(falha);
    try {
        parseRead(f, 1);
        FAIL();
    } catch (const ServiceError& s) {
        EXPECT_EQ(s.status, status::BadSessionIdInvalid);
    }
}

// Hand-made hostile replies, each aimed at one way of reading too far or allocating too much.
TEST(ProtocoloOpcUa, HostileRepliesAreRefused) {
    const std::string cab = cabecalhoResposta(typeId::ReadResponse);
    // Puts a valid read header in front of the bytes that f writes, so the parser gets through the
    // header and meets the damage in the results.
    const auto com = [&](std::function<void(Encoder&)> f) {
        Encoder e;
        e.raw(cab);
        f(e);
        return e.take();
    };
    struct Caso {
        const char* nome;
        std::string bytes;
    };
    const std::vector<Caso> casos = {
        {"empty", ""},
        {"header cut in the middle", cab.substr(0, 10)},
        {"a billion values", com([](Encoder& e) { e.i32(1000000000); })},
        {"negative count below -1", com([](Encoder& e) { e.i32(-7); })},
        {"string longer than the message", com([](Encoder& e) {
             // The count is the expected 3 and mask 0x01 says a value is present, so the parser
             // goes on to the string. Its length, 2147483632, is 15 below the largest int32, so
             // adding an offset of 16 or more in signed 32-bit arithmetic would overflow. No
             // string bytes follow.
             e.i32(3);
             e.u8(0x01);
             e.u8(uint8_t(BuiltinType::String));
             e.i32(0x7FFFFFF0);
         })},
        {"variant array of a billion nulls", com([](Encoder& e) {
             e.i32(3);
             e.u8(0x01);
             // 0x80 is the array flag with element type 0, null. Null elements take no bytes, so
             // reading them would never run out of input; the count itself has to be bounded.
             e.u8(0x80);
             e.i32(1000000000);
         })},
        {"variants nested a thousand deep", com([](Encoder& e) {
             e.i32(3);
             e.u8(0x01);
             // Each byte opens one more variant inside the last. A level costs the sender a single
             // byte, so a decoder that recurses needs a depth limit to protect its stack.
             for (int k = 0; k < 1000; ++k) e.u8(uint8_t(BuiltinType::Variant));
         })},
        {"diagnostic infos nested a thousand deep",
         [&] {
             // The nesting sits in the response header, ahead of the results, so com() cannot be
             // used. The header is written by hand as far as the service result, and each 0x40
             // then announces another inner diagnostic info.
             Encoder e;
             e.nodeId(NodeId::num(0, typeId::ReadResponse));
             e.i64(0);
             e.u32(0);
             e.u32(0);
             for (int k = 0; k < 1000; ++k) e.u8(0x40);
             return e.take();
         }()},
        {"unknown variant type", com([](Encoder& e) {
             e.i32(3);
             e.u8(0x01);
             // 40 has neither the array flag (0x80) nor the dimensions flag (0x40) set, so it is
             // read as a plain type number, and no built-in type has it.
             e.u8(40);
         })},
        {"unknown NodeId form", [] { return std::string("\x07\x00\x00", 3); }()},
        {"dimensions without an array", com([](Encoder& e) {
             e.i32(3);
             e.u8(0x01);
             // The dimensions flag is set without the array flag, then a scalar 5 follows. The
             // encoding contradicts itself and must be refused even though the value could be
             // read.
             e.u8(0x40 | uint8_t(BuiltinType::Int32));
             e.i32(5);
         })},
        {"fewer values than asked", com([](Encoder& e) {
             // This body is well formed: one empty data value and no diagnostics. It is refused
             // only because parseRead was asked for 3 values, which keeps results matched to the
             // items requested.
             e.i32(1);
             e.u8(0);
             e.i32(-1);
         })},
        {"another response type", cabecalhoResposta(typeId::WriteResponse) + std::string(8, '\0')},
    };
    for (const Caso& c : casos) {
        Decoder d(c.bytes);
        // A ServiceError would fail here as well: these bodies are malformed, not refusals by the
        // server.
        EXPECT_THROW(parseRead(d, 3), DecodeError) << c.nome;
    }

    const std::string navegacaoGrande = [&] {
        Encoder e;
        e.raw(cabecalhoResposta(typeId::BrowseResponse));
        e.i32(1);
        e.u32(0);
        e.nullString();
        e.i32(50000000);  // references the message cannot hold
        return e.take();
    }();
    Decoder n(navegacaoGrande);
    EXPECT_THROW(parseBrowse(n, typeId::BrowseResponse, 1), DecodeError);
}

// The transport's frames and chunks: sizes announced by the server are checked before anything is
// buffered, and a message made of chunks stays within the limits the client announced.
TEST(ProtocoloOpcUa, FramesAndChunksStayWithinTheLimits) {
    // Small limits let the cases below cross each one narrowly: a frame of 8193 against 8192, a
    // fifth chunk against 4, and three chunks of 8000 bytes (24000) against 20000, where two
    // (16000) still fit.
    TransportLimits limites;
    limites.receiveBufferSize = 8192;
    limites.maxMessageSize = 20000;
    limites.maxChunkCount = 4;

    // Builds only the eight header bytes. In the cases below no body ever arrives, so feed() has
    // to throw on the announced header alone.
    const auto cabecalho = [](const char* tipo, char pedaco, uint32_t tamanho) {
        Encoder e;
        e.raw(std::string(tipo, 3));
        e.u8(uint8_t(pedaco));
        e.u32(tamanho);
        return e.take();
    };
    struct Caso {
        const char* nome;
        std::string bytes;
    };
    for (const Caso& c : std::vector<Caso>{
             {"4 GiB frame", cabecalho("MSG", 'F', 0xFFFFFFFF)},
             {"frame above the receive buffer", cabecalho("MSG", 'F', 8193)},
             {"size below the header", cabecalho("MSG", 'F', 4)},
             {"unknown type", cabecalho("XYZ", 'F', 16)},
             {"unknown chunk kind", cabecalho("MSG", 'Q', 16)},
         }) {
        FrameReader r(limites);
        EXPECT_THROW(r.feed(c.bytes.data(), c.bytes.size()), DecodeError) << c.nome;
    }

    // A frame delivered a byte at a time comes out whole, once.
    const std::string corpo(40, 'x');
    // The size field counts the header too: 8 + 40 gives 48.
    const std::string quadro = cabecalho("MSG", 'F', uint32_t(8 + corpo.size())) + corpo;
    FrameReader r(limites);
    Frame f;
    int inteiros = 0;
    // Two copies make 96 single-byte feeds. next() is tried after each and should yield a frame
    // only at bytes 48 and 96, which also shows that nothing of the first frame leaks into the
    // second.
    for (char ch : quadro + quadro) {
        r.feed(&ch, 1);
        while (r.next(f)) {
            ++inteiros;
            EXPECT_EQ(f.body, corpo);
        }
    }
    EXPECT_EQ(inteiros, 2);

    // A chunk body starts with a sequence number and the request id, 4 bytes each, which the
    // assembler strips before joining the data. The sequence number is 1 in every chunk here, so
    // these tests need repeated numbers to be accepted.
    const auto pedaco = [](uint32_t pedido, const std::string& dados) {
        Encoder e;
        e.u32(1);
        e.u32(pedido);
        e.raw(dados);
        return e.take();
    };
    {
        MessageAssembler m(limites);
        // add() returns false while more chunks are due and true on the final 'F'; only then is
        // the message taken.
        EXPECT_FALSE(m.add('C', pedaco(9, "abc")));
        EXPECT_TRUE(m.add('F', pedaco(9, "def")));
        EXPECT_EQ(m.take(), "abcdef");
    }
    {
        MessageAssembler m(limites);
        for (int k = 0; k < 4; ++k) m.add('C', pedaco(9, "a"));
        EXPECT_THROW(m.add('C', pedaco(9, "a")), DecodeError) << "a fifth chunk";
    }
    {
        MessageAssembler m(limites);
        m.add('C', pedaco(9, std::string(8000, 'a')));
        m.add('C', pedaco(9, std::string(8000, 'a')));
        EXPECT_THROW(m.add('C', pedaco(9, std::string(8000, 'a'))), DecodeError) << "beyond the message size";
    }
    {
        MessageAssembler m(limites);
        m.add('C', pedaco(9, "a"));
        EXPECT_THROW(m.add('F', pedaco(10, "b")), DecodeError) << "chunks of two requests";
    }
    {
        MessageAssembler m(limites);
        // An abort chunk carries a status and a reason in place of data. It surfaces as a
        // ServiceError with that status, because the server gave up on the reply in a well-formed
        // way.
        Encoder abortado;
        abortado.u32(status::BadTcpSecureChannelUnknown);
        abortado.string("gone");
        try {
            m.add('A', pedaco(9, abortado.bytes()));
            FAIL();
        } catch (const ServiceError& e) {
            EXPECT_EQ(e.status, status::BadTcpSecureChannelUnknown);
        }
    }
    {
        MessageAssembler m(limites);
        // Two bytes are fewer than the eight of the sequence header. The explicit length is needed
        // because the literal contains a zero byte.
        EXPECT_THROW(m.add('F', std::string("\x01\x00", 2)), DecodeError) << "no sequence header";
    }
}

// Random damage to valid replies: truncations, flipped bytes, overwritten counts. Run under the
// address sanitizer, a read past a message shows here.
TEST(ProtocoloOpcUa, DamagedRepliesNeverCrash) {
    // The fixed seed makes a given build repeat the same damage on each run, so a failing round
    // can be reproduced.
    std::mt19937 gerador(20261218);
    Encoder ch;
    ch.raw(cabecalhoResposta(typeId::OpenSecureChannelResponse));
    ch.u32(0);
    ch.u32(5);
    ch.u32(1);
    ch.i64(nowFileTime());
    ch.u32(60000);
    ch.nullString();
    Encoder ack;
    // Five words with no type id, the layout parseAcknowledge reads: version, two buffer sizes,
    // then message and chunk limits.
    for (uint32_t v : {0u, 65536u, 65536u, 0u, 0u}) ack.u32(v);
    const std::vector<std::string> validas = {respostaLeitura(), respostaNavegacao(), respostaEndpoints(), ch.bytes(),
                                              ack.bytes()};
    for (int rodada = 0; rodada < 4000; ++rodada) {
        // Works on a copy, so the valid replies stay intact. The five replies take turns, 800
        // rounds each.
        std::string b = validas[size_t(rodada) % validas.size()];
        switch (gerador() % 4) {
            case 0:
                // The new length runs from 0 to the full size, so both an empty body and an
                // undamaged one can occur.
                b.resize(gerador() % (b.size() + 1));
                break;
            case 1:
                for (int k = 0; k < 4; ++k) b[gerador() % b.size()] = char(gerador());
                break;
            case 2: {
                // A length or count field overwritten with something large or negative.
                const size_t at = gerador() % (b.size() > 4 ? b.size() - 4 : 1);
                // Gives 0x7FFFFFFF down to 99 below it, or -2 down to -101. -1 is left out because
                // it is the legitimate mark of a null string or array.
                const uint32_t v =
                    (gerador() % 2) ? 0x7FFFFFFFu - (gerador() % 100) : uint32_t(-2 - int(gerador() % 100));
                for (int k = 0; k < 4 && at + size_t(k) < b.size(); ++k) b[at + size_t(k)] = char(v >> (8 * k));
                break;
            }
            default:
                // Inserts 1 to 16 copies of one byte, which shifts the later fields so that they
                // are read from the wrong offsets.
                b.insert(gerador() % b.size(), std::string(1 + gerador() % 16, char(gerador())));
        }
        // Each body goes to all eight parsers, not just its own, so a parser also meets replies
        // meant for another service.
        for (const auto& [nome, f] : analisadores()) semFalhaGrave(f, b);
    }
}

TEST(ProtocoloOpcUa, NodeIdsAsTechniciansWriteThem) {
    struct Caso {
        const char* texto;
        bool valido;
        uint16_t ns;
        NodeId::Kind tipo;
        const char* volta;  // toString(), when valid
    };
    // Only the first semicolon separates the namespace, so "Linha;1" stays whole. Without "ns="
    // the namespace is 0, and toString() leaves it out again. 70000 does not fit 16 bits, and
    // 4294967296 is one above the largest 32-bit id. A bare item name is not a NodeId.
    const Caso casos[] = {
        {"ns=2;s=Esteira.CaixaPronta", true, 2, NodeId::Kind::String, "ns=2;s=Esteira.CaixaPronta"},
        {"ns=3;s=Linha;1", true, 3, NodeId::Kind::String, "ns=3;s=Linha;1"},
        {"i=2253", true, 0, NodeId::Kind::Numeric, "i=2253"},
        {"ns=1;i=4294967295", true, 1, NodeId::Kind::Numeric, "ns=1;i=4294967295"},
        {"ns=4;g=09087e75-8e5e-499b-954f-f2a9603db28a", true, 4, NodeId::Kind::Guid,
         "ns=4;g=09087e75-8e5e-499b-954f-f2a9603db28a"},
        {"ns=1;b=c0ff", true, 1, NodeId::Kind::Opaque, "ns=1;b=c0ff"},
        {"ns=70000;s=X", false, 0, NodeId::Kind::Numeric, ""},
        {"ns=1;i=4294967296", false, 0, NodeId::Kind::Numeric, ""},
        {"ns=;s=X", false, 0, NodeId::Kind::Numeric, ""},
        {"ns=1;s=", false, 0, NodeId::Kind::Numeric, ""},
        {"ns=1;g=not-a-guid", false, 0, NodeId::Kind::Numeric, ""},
        {"Esteira.CaixaPronta", false, 0, NodeId::Kind::Numeric, ""},
        {"x=1", false, 0, NodeId::Kind::Numeric, ""},
    };
    for (const Caso& c : casos) {
        const auto n = parseNodeId(c.texto);
        ASSERT_EQ(n.has_value(), c.valido) << c.texto;
        // For texts that must be refused, the remaining columns of the row are only placeholders
        // and are not compared.
        if (!n) continue;
        EXPECT_EQ(n->ns, c.ns) << c.texto;
        EXPECT_EQ(n->kind, c.tipo) << c.texto;
        EXPECT_EQ(n->toString(), c.volta) << c.texto;
        // What goes on the wire reads back the same.
        Encoder e;
        e.nodeId(*n);
        Decoder d(e.bytes());
        EXPECT_EQ(d.nodeId(), *n) << c.texto;
        // Leftover bytes would mean that writer and reader disagree on the length, and the next
        // field of a real message would be misread.
        EXPECT_TRUE(d.atEnd()) << c.texto;
    }
}

TEST(ProtocoloOpcUa, ServerNamesResolveThroughTheSettingsFile) {
    // The text also exercises spaces around "=" and a comment after a value, neither of which may
    // end up in the address.
    const IniSections ini = parseIni(
        "; plant settings\n"
        "[Geral]\nTempoLimiteMs=2500\n"
        "[Tarvo.Esteira.1]\nEndereco = opc.tcp://192.168.10.20:4840 ; the line's PLC\nNamespace=urn:tarvo:plc\n"
        "PausaReconexaoMs=250\n"
        "[Sem.Endereco]\nNamespace=urn:x\n"
        "[Endereco.Ruim]\nEndereco=http://plc\n");
    struct Caso {
        const char* nome;
        bool ok;
        const char* url;
        const char* ns;
        int tempo;
        int pausa;
    };
    // Section names match in any letter case. The time-out of 2500 comes from [Geral] for each
    // server; the pause is 250 where the section sets it and otherwise the default of 1000. An
    // opc.tcp address needs no section and gets no namespace. Port 99999 is above 65535 and is
    // refused.
    const Caso casos[] = {
        {"Tarvo.Esteira.1", true, "opc.tcp://192.168.10.20:4840", "urn:tarvo:plc", 2500, 250},
        {"TARVO.ESTEIRA.1", true, "opc.tcp://192.168.10.20:4840", "urn:tarvo:plc", 2500, 250},
        {"opc.tcp://plc.local:4841/ua", true, "opc.tcp://plc.local:4841/ua", "", 2500, 1000},
        {"opc.tcp://[::1]:4840", true, "opc.tcp://[::1]:4840", "", 2500, 1000},
        {"Sem.Endereco", false, "", "", 0, 0},
        {"Endereco.Ruim", false, "", "", 0, 0},
        {"Desconhecido", false, "", "", 0, 0},
        {"", false, "", "", 0, 0},
        {"opc.tcp://plc:99999", false, "", "", 0, 0},
    };
    for (const Caso& c : casos) {
        // Fresh settings and error text for each case, so a value left by an earlier one cannot
        // satisfy the checks.
        ServerSettings s;
        std::string erro;
        ASSERT_EQ(resolveServer(c.nome, ini, s, erro), c.ok) << c.nome;
        if (!c.ok) {
            EXPECT_FALSE(erro.empty()) << c.nome;
            continue;
        }
        EXPECT_EQ(s.url, c.url) << c.nome;
        EXPECT_EQ(s.namespaceUri, c.ns) << c.nome;
        EXPECT_EQ(s.timeoutMs, c.tempo) << c.nome;
        EXPECT_EQ(s.retryPauseMs, c.pausa) << c.nome;
    }
}
