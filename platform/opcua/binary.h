#pragma once
// OPC UA binary encoding: the built-in types the client speaks, written by Encoder and read back by
// Decoder.
//
// Everything a server sends goes through Decoder, so Decoder is written for hostile input: every read
// checks the bytes left and raises DecodeError instead of reading past the end; an array count is
// checked against the bytes left before anything is reserved for it (every element takes at least one
// byte), so a huge count cannot make the client allocate; nested structures (variants in variants,
// diagnostic infos in diagnostic infos) stop at a fixed depth. Nothing here allocates more than the
// message it reads holds.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace opcua {

struct DecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Status codes the client looks at; any other code is passed on as it came.
namespace status {
constexpr uint32_t Good = 0;
constexpr uint32_t BadUnexpectedError = 0x80010000;
constexpr uint32_t BadInternalError = 0x80020000;
constexpr uint32_t BadCommunicationError = 0x80050000;
constexpr uint32_t BadDecodingError = 0x80070000;
constexpr uint32_t BadTimeout = 0x800A0000;
constexpr uint32_t BadSecureChannelIdInvalid = 0x80220000;
constexpr uint32_t BadSessionIdInvalid = 0x80250000;
constexpr uint32_t BadSessionClosed = 0x80260000;
constexpr uint32_t BadSessionNotActivated = 0x80270000;
constexpr uint32_t BadNodeIdInvalid = 0x80330000;
constexpr uint32_t BadNodeIdUnknown = 0x80340000;
constexpr uint32_t BadOutOfRange = 0x803C0000;
constexpr uint32_t BadTypeMismatch = 0x80740000;
constexpr uint32_t BadTcpSecureChannelUnknown = 0x807F0000;
constexpr uint32_t BadConnectionRejected = 0x80AC0000;
constexpr uint32_t BadConnectionClosed = 0x80AE0000;
constexpr uint32_t BadNotConnected = 0x808A0000;
inline bool isBad(uint32_t s) { return (s & 0x80000000u) != 0; }
inline bool isUncertain(uint32_t s) { return (s & 0xC0000000u) == 0x40000000u; }
}  // namespace status

// Built-in type ids of a Variant.
enum class BuiltinType : uint8_t {
    Null = 0,
    Boolean = 1,
    SByte = 2,
    Byte = 3,
    Int16 = 4,
    UInt16 = 5,
    Int32 = 6,
    UInt32 = 7,
    Int64 = 8,
    UInt64 = 9,
    Float = 10,
    Double = 11,
    String = 12,
    DateTime = 13,
    Guid = 14,
    ByteString = 15,
    XmlElement = 16,
    NodeId = 17,
    ExpandedNodeId = 18,
    StatusCode = 19,
    QualifiedName = 20,
    LocalizedText = 21,
    ExtensionObject = 22,
    DataValue = 23,
    Variant = 24,
    DiagnosticInfo = 25,
};

struct NodeId {
    enum class Kind : uint8_t { Numeric, String, Guid, Opaque };
    uint16_t ns = 0;
    Kind kind = Kind::Numeric;
    uint32_t numeric = 0;
    std::string text;  // string identifier, or the 16 bytes of a Guid, or an opaque identifier

    static NodeId num(uint16_t ns, uint32_t id) {
        NodeId n;
        n.ns = ns;
        n.numeric = id;
        return n;
    }
    static NodeId str(uint16_t ns, std::string s) {
        NodeId n;
        n.ns = ns;
        n.kind = Kind::String;
        n.text = std::move(s);
        return n;
    }
    bool isNull() const { return ns == 0 && kind == Kind::Numeric && numeric == 0; }
    bool operator==(const NodeId& o) const {
        return ns == o.ns && kind == o.kind && numeric == o.numeric && text == o.text;
    }
    // "ns=2;s=Esteira.CaixaPronta", "i=2253", "ns=3;g=…"; an opaque identifier as "ns=1;b=<hex>".
    std::string toString() const;
};

struct ExpandedNodeId {
    NodeId id;
    std::string namespaceUri;
    uint32_t serverIndex = 0;
};

// A scalar value, or an array of them for the few arrays the client reads (the namespace table).
// Types the client has no use for are kept as their type alone (decoded and skipped).
struct Variant {
    BuiltinType type = BuiltinType::Null;
    bool isArray = false;
    int64_t i = 0;                     // Boolean, the integer types, StatusCode
    uint64_t u = 0;                    // UInt64 beyond int64's range
    double d = 0;                      // Float, Double
    std::string s;                     // String, ByteString, XmlElement, LocalizedText's text
    std::vector<std::string> strings;  // String arrays
    NodeId node;                       // NodeId (a DataType attribute, say)
    size_t arrayLength = 0;

    static Variant null() { return {}; }
};

struct DataValue {
    bool hasValue = false;
    Variant value;
    uint32_t status = status::Good;
    int64_t sourceTimestamp = 0;  // 100 ns since 1 January 1601 (UTC), 0 when absent
    int64_t serverTimestamp = 0;
};

class Encoder {
public:
    void u8(uint8_t v) { buf_.push_back(char(v)); }
    void boolean(bool v) { u8(v ? 1 : 0); }
    void u16(uint16_t v);
    void u32(uint32_t v);
    void i32(int32_t v) { u32(uint32_t(v)); }
    void i64(int64_t v);
    void f32(float v);
    void f64(double v);
    void string(const std::string& s);
    void nullString() { i32(-1); }
    void byteString(const std::string& s) { string(s); }
    void nodeId(const NodeId& n);
    void variant(const Variant& v);
    void dataValue(const DataValue& v);
    void nullExtensionObject();
    void raw(const std::string& s) { buf_ += s; }
    void patchU32(size_t at, uint32_t v);

    size_t size() const { return buf_.size(); }
    const std::string& bytes() const { return buf_; }
    std::string take() { return std::move(buf_); }

private:
    std::string buf_;
};

class Decoder {
public:
    Decoder(const char* data, size_t size) : p_(data), end_(data + size) {}
    explicit Decoder(const std::string& s) : Decoder(s.data(), s.size()) {}
    Decoder(std::string&&) = delete;  // reads in place: the bytes must outlive the decoder

    uint8_t u8();
    bool boolean() { return u8() != 0; }
    uint16_t u16();
    uint32_t u32();
    int32_t i32() { return int32_t(u32()); }
    int64_t i64();
    float f32();
    double f64();
    // A null string (-1) reads as empty; `isNull` tells the two apart when it matters.
    std::string string(bool* isNull = nullptr);
    std::string byteString() { return string(); }
    NodeId nodeId();
    ExpandedNodeId expandedNodeId();
    Variant variant();
    DataValue dataValue();
    void skipDiagnosticInfo();
    void skipExtensionObject();
    void skipLocalizedText();
    std::string localizedText();
    void skipQualifiedName();
    std::pair<uint16_t, std::string> qualifiedName();
    // The element count of an array that follows, -1 (null array) read as 0; raises when the count
    // cannot fit in what is left at `minElementSize` bytes per element.
    size_t arrayLength(size_t minElementSize = 1);
    void skip(size_t n);

    size_t remaining() const { return size_t(end_ - p_); }
    bool atEnd() const { return p_ == end_; }

private:
    void need(size_t n) const;
    NodeId nodeIdBody(uint8_t form);
    Variant variantAt(int depth);
    void scalar(BuiltinType t, Variant& out, int depth);
    void skipDiagnosticInfoAt(int depth);

    const char* p_;
    const char* end_;
};

// NodeId as written by plant technicians: "ns=2;s=Name", "ns=2;i=42", "i=2253", "s=Name" (namespace 0),
// "ns=1;g=09087e75-8e5e-499b-954f-f2a9603db28a". Anything else is not a NodeId (std::nullopt).
std::optional<NodeId> parseNodeId(const std::string& text);

// Windows file time (100 ns ticks since 1601, UTC) <-> days since 30 December 1899 (UTC).
double fileTimeToOleDate(int64_t fileTime);
int64_t nowFileTime();

}  // namespace opcua
