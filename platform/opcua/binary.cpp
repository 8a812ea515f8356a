/*
 * Writes and reads values in the OPC UA binary encoding, and converts node ids to and from text
 * and file times to day numbers. The encoder appends little-endian bytes to buf_; the decoder
 * moves p_ towards end_ and throws DecodeError when bytes run out or a form is unknown. Fields
 * carry no names on the wire, so reads must follow the exact order of the writes, and a skipped
 * value must still be consumed in full or everything after it is misread. Variants, data values
 * and diagnostic infos can contain one another, so their readers pass a depth along to bound the
 * recursion.
 */
#include "binary.h"

#include "runtime/cformat.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace opcua {

namespace {

// Variants inside variants (arrays of variants, data values holding variants) and diagnostic infos
// inside diagnostic infos: real servers nest one or two levels; a message nesting deeper is refused.
constexpr int kMaxDepth = 8;

// 1601-01-01 to 1899-12-30 in days.
constexpr double kDias1601a1899 = 109205.0;

// Gives -1 for a character that is no hex digit; the parsers below test for it before combining
// two digits into a byte.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------- Encoder

void Encoder::u16(uint16_t v) {
    u8(uint8_t(v));
    u8(uint8_t(v >> 8));
}

// Lowest byte first whatever the machine's own order: 0x01020304 goes out as 04 03 02 01.
void Encoder::u32(uint32_t v) {
    for (int k = 0; k < 4; ++k) u8(uint8_t(v >> (8 * k)));
}

// The unsigned copy makes the shifts plain bit moves, also for negative values.
void Encoder::i64(int64_t v) {
    const uint64_t u = uint64_t(v);
    for (int k = 0; k < 8; ++k) u8(uint8_t(u >> (8 * k)));
}

// Copies the bit pattern through memcpy, since reading a float through an integer pointer is
// undefined in C++; f64 and the decoder's counterparts do likewise.
void Encoder::f32(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    u32(u);
}

void Encoder::f64(double v) {
    int64_t u;
    std::memcpy(&u, &v, 8);
    i64(u);
}

// The length prefix counts bytes, not characters. An empty string is written with length 0, never
// as the null string, whose length is -1.
void Encoder::string(const std::string& s) {
    i32(int32_t(s.size()));
    buf_ += s;
}

// Picks the shortest numeric form that holds the id. Namespace 0, id 85 becomes 00 55; namespace
// 2, id 1000 becomes 01 02 E8 03; id 70000 needs the seven-byte form, ending in 70 11 01 00.
void Encoder::nodeId(const NodeId& n) {
    switch (n.kind) {
        case NodeId::Kind::Numeric:
            if (n.ns == 0 && n.numeric <= 0xFF) {
                u8(0);
                u8(uint8_t(n.numeric));
            } else if (n.ns <= 0xFF && n.numeric <= 0xFFFF) {
                u8(1);
                u8(uint8_t(n.ns));
                u16(uint16_t(n.numeric));
            } else {
                u8(2);
                u16(n.ns);
                u32(n.numeric);
            }
            break;
        case NodeId::Kind::String:
            u8(3);
            u16(n.ns);
            string(n.text);
            break;
        case NodeId::Kind::Guid:
            u8(4);
            u16(n.ns);
            // A Guid has no length prefix, so exactly 16 bytes must go out: longer text is cut and
            // shorter text is padded with zeros. The text holds raw bytes already in wire order.
            buf_ += n.text.substr(0, 16);
            if (n.text.size() < 16) buf_.append(16 - n.text.size(), '\0');
            break;
        case NodeId::Kind::Opaque:
            u8(5);
            u16(n.ns);
            string(n.text);
            break;
    }
}

void Encoder::variant(const Variant& v) {
    if (v.isArray) throw std::logic_error("arrays are not written by this client");
    // The type number alone, with the array and dimension bits clear, announces a single value.
    u8(uint8_t(v.type));
    switch (v.type) {
        case BuiltinType::Null:
            break;
        case BuiltinType::Boolean:
            boolean(v.i != 0);
            break;
        case BuiltinType::SByte:
        case BuiltinType::Byte:
            u8(uint8_t(v.i));
            break;
        case BuiltinType::Int16:
        case BuiltinType::UInt16:
            u16(uint16_t(v.i));
            break;
        case BuiltinType::Int32:
        case BuiltinType::UInt32:
        case BuiltinType::StatusCode:
            u32(uint32_t(v.i));
            break;
        case BuiltinType::Int64:
            i64(v.i);
            break;
        case BuiltinType::UInt64:
            // Takes the value from u, unlike the other integer types, which use i; whoever builds
            // a UInt64 variant must fill u.
            i64(int64_t(v.u));
            break;
        case BuiltinType::Float:
            f32(float(v.d));
            break;
        case BuiltinType::Double:
            f64(v.d);
            break;
        case BuiltinType::DateTime:
            i64(v.i);
            break;
        case BuiltinType::String:
        case BuiltinType::ByteString:
        case BuiltinType::XmlElement:
            string(v.s);
            break;
        case BuiltinType::LocalizedText:
            // Mask 0x02 announces a text without a locale.
            u8(0x02);
            string(v.s);
            break;
        default:
            throw std::logic_error("variant type not written by this client");
    }
}

// The mask is written first and tells the reader which fields follow. A Good status and a zero
// timestamp are left out, so a value with only a source timestamp has mask 0x05.
void Encoder::dataValue(const DataValue& v) {
    uint8_t mask = 0;
    if (v.hasValue) mask |= 0x01;
    if (v.status != status::Good) mask |= 0x02;
    if (v.sourceTimestamp) mask |= 0x04;
    if (v.serverTimestamp) mask |= 0x08;
    u8(mask);
    if (v.hasValue) variant(v.value);
    if (mask & 0x02) u32(v.status);
    if (mask & 0x04) i64(v.sourceTimestamp);
    if (mask & 0x08) i64(v.serverTimestamp);
}

void Encoder::nullExtensionObject() {
    u8(0);  // NodeId i=0 (two-byte form)
    u8(0);
    u8(0);  // no body
}

// Overwrites four bytes in place, for a number known only after later data is written. The
// position must leave all four bytes inside the buffer, because nothing is appended here.
void Encoder::patchU32(size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) buf_[at + size_t(k)] = char(uint8_t(v >> (8 * k)));
}

// ---------------------------------------------------------------------------------------------- Decoder

void Decoder::need(size_t n) const {
    // Compares against the bytes left instead of computing p_ + n, which could run past the buffer
    // for a large n. On a throw the position has not moved.
    if (size_t(end_ - p_) < n) throw DecodeError("message truncated");
}

void Decoder::skip(size_t n) {
    need(n);
    p_ += n;
}

uint8_t Decoder::u8() {
    need(1);
    return uint8_t(*p_++);
}

uint16_t Decoder::u16() {
    need(2);
    // The casts to uint8_t matter where char is signed: without them a byte such as E8 would
    // extend its sign over the high byte. E8 03 gives 0xE8 | 0x300 = 1000.
    const uint16_t v = uint16_t(uint8_t(p_[0]) | (uint16_t(uint8_t(p_[1])) << 8));
    p_ += 2;
    return v;
}

uint32_t Decoder::u32() {
    need(4);
    uint32_t v = 0;
    // Starts at the highest byte, the last on the wire, and shifts each lower one in behind it.
    for (int k = 3; k >= 0; --k) v = (v << 8) | uint8_t(p_[k]);
    p_ += 4;
    return v;
}

int64_t Decoder::i64() {
    need(8);
    uint64_t v = 0;
    for (int k = 7; k >= 0; --k) v = (v << 8) | uint8_t(p_[k]);
    p_ += 8;
    return int64_t(v);
}

float Decoder::f32() {
    const uint32_t u = u32();
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

double Decoder::f64() {
    const int64_t u = i64();
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}

// Length -1 is the null string and 0 the empty one; both return empty text, so a caller that must
// tell them apart passes isNull.
std::string Decoder::string(bool* isNull) {
    const int32_t n = i32();
    if (isNull) *isNull = n < 0;
    if (n < 0) {
        if (n != -1) throw DecodeError("negative string length");
        return {};
    }
    // Checked before the copy, so a length beyond the end of the message throws before memory is
    // taken for it.
    need(size_t(n));
    std::string s(p_, size_t(n));
    p_ += n;
    return s;
}

// Reads an element count and refuses one the remaining bytes cannot hold, so callers may loop on
// it. With 10 bytes left and elements of at least 4, 10 / 4 = 2 and a count of 3 throws. A null
// array (-1) gives 0, like an empty one.
size_t Decoder::arrayLength(size_t minElementSize) {
    const int32_t n = i32();
    if (n < 0) {
        if (n != -1) throw DecodeError("negative array length");
        return 0;
    }
    // Avoids dividing by zero; the count is then limited to the number of bytes left.
    if (minElementSize == 0) minElementSize = 1;
    if (size_t(n) > remaining() / minElementSize) throw DecodeError("array longer than its message");
    return size_t(n);
}

// Expects the form without flag bits, already taken from the stream by the caller. The namespace
// is one byte in form 1 and two in the later ones; form 0 has none and leaves the NodeId's initial
// value.
NodeId Decoder::nodeIdBody(uint8_t form) {
    NodeId n;
    switch (form) {
        case 0:
            n.numeric = u8();
            break;
        case 1:
            n.ns = u8();
            n.numeric = u16();
            break;
        case 2:
            n.ns = u16();
            n.numeric = u32();
            break;
        case 3:
            n.ns = u16();
            n.kind = NodeId::Kind::String;
            n.text = string();
            break;
        case 4:
            n.ns = u16();
            n.kind = NodeId::Kind::Guid;
            need(16);
            // Kept as raw wire bytes, the same layout Encoder::nodeId writes and toString
            // reorders.
            n.text.assign(p_, 16);
            p_ += 16;
            break;
        case 5:
            n.ns = u16();
            n.kind = NodeId::Kind::Opaque;
            n.text = string();
            break;
        default:
            throw DecodeError("unknown NodeId encoding");
    }
    return n;
}

NodeId Decoder::nodeId() {
    const uint8_t enc = u8();
    // The two high bits belong to an ExpandedNodeId; a plain NodeId must not carry them.
    if (enc & 0xC0) throw DecodeError("NodeId with expanded flags");
    return nodeIdBody(enc);
}

ExpandedNodeId Decoder::expandedNodeId() {
    const uint8_t enc = u8();
    ExpandedNodeId e;
    // The low six bits are the form and the top two announce trailing fields: 0x81 is form 1
    // followed by a namespace URI. The URI comes before the server index.
    e.id = nodeIdBody(enc & 0x3F);
    if (enc & 0x80) e.namespaceUri = string();
    if (enc & 0x40) e.serverIndex = u32();
    return e;
}

std::string Decoder::localizedText() {
    const uint8_t mask = u8();
    // The locale is read and dropped, because the text starts right after it.
    if (mask & 0x01) string();
    std::string text;
    if (mask & 0x02) text = string();
    return text;
}

void Decoder::skipLocalizedText() { localizedText(); }

std::pair<uint16_t, std::string> Decoder::qualifiedName() {
    // Read in its own statement, since the namespace precedes the name on the wire.
    const uint16_t ns = u16();
    return {ns, string()};
}

void Decoder::skipQualifiedName() { qualifiedName(); }

void Decoder::skipExtensionObject() {
    nodeId();
    const uint8_t enc = u8();
    // Encodings 1 and 2 both carry a length-prefixed body, so one call steps over either; 0 has no
    // body.
    if (enc == 1 || enc == 2) {
        byteString();
    } else if (enc != 0) {
        throw DecodeError("unknown ExtensionObject encoding");
    }
}

void Decoder::skipDiagnosticInfo() { skipDiagnosticInfoAt(0); }

void Decoder::skipDiagnosticInfoAt(int depth) {
    if (depth > kMaxDepth) throw DecodeError("diagnostic info nested too deep");
    const uint8_t mask = u8();
    if (mask & 0x01) u32();  // symbolic id
    if (mask & 0x02) u32();  // namespace uri
    // Bit 0x08 is handled before 0x04 because the locale precedes the localized text on the wire,
    // against the order of the bits.
    if (mask & 0x08) u32();  // locale
    if (mask & 0x04) u32();  // localized text
    if (mask & 0x10) string();
    if (mask & 0x20) u32();
    if (mask & 0x40) skipDiagnosticInfoAt(depth + 1);
}

Variant Decoder::variant() { return variantAt(0); }

// Consumes one value of type t and stores it in the member that suits it: integers in i, floating
// point in d, text in s. Some types, such as Guid and ExtensionObject, are only stepped over,
// leaving nothing but the variant's type to tell they were there.
void Decoder::scalar(BuiltinType t, Variant& out, int depth) {
    switch (t) {
        case BuiltinType::Null:
            break;
        case BuiltinType::Boolean:
            out.i = u8() != 0;
            break;
        case BuiltinType::SByte:
            // The signed cast keeps negative values: byte FF becomes -1 here but 255 for Byte.
            out.i = int8_t(u8());
            break;
        case BuiltinType::Byte:
            out.i = u8();
            break;
        case BuiltinType::Int16:
            out.i = int16_t(u16());
            break;
        case BuiltinType::UInt16:
            out.i = u16();
            break;
        case BuiltinType::Int32:
            out.i = i32();
            break;
        case BuiltinType::UInt32:
        case BuiltinType::StatusCode:
            out.i = u32();
            break;
        case BuiltinType::Int64:
            out.i = i64();
            break;
        case BuiltinType::UInt64:
            // Both members are filled; above the signed 64-bit range only u shows the true number,
            // as i turns negative.
            out.u = uint64_t(i64());
            out.i = int64_t(out.u);
            break;
        case BuiltinType::Float:
            out.d = f32();
            break;
        case BuiltinType::Double:
            out.d = f64();
            break;
        case BuiltinType::DateTime:
            out.i = i64();
            break;
        case BuiltinType::String:
        case BuiltinType::ByteString:
        case BuiltinType::XmlElement:
            out.s = string();
            break;
        case BuiltinType::Guid:
            skip(16);
            break;
        case BuiltinType::NodeId:
            out.node = nodeId();
            break;
        case BuiltinType::ExpandedNodeId:
            expandedNodeId();
            break;
        case BuiltinType::QualifiedName:
            out.s = qualifiedName().second;
            break;
        case BuiltinType::LocalizedText:
            out.s = localizedText();
            break;
        case BuiltinType::ExtensionObject:
            skipExtensionObject();
            break;
        // Steps over the whole data value, keeping nothing of it. The 16-bit field of bit 0x10
        // sits between the two timestamps, hence the order of the tests.
        case BuiltinType::DataValue: {
            if (depth + 1 > kMaxDepth) throw DecodeError("data value nested too deep");
            const uint8_t mask = u8();
            if (mask & 0x01) variantAt(depth + 1);
            if (mask & 0x02) u32();
            if (mask & 0x04) i64();
            if (mask & 0x10) u16();
            if (mask & 0x08) i64();
            if (mask & 0x20) u16();
            break;
        }
        case BuiltinType::Variant:
            variantAt(depth + 1);
            break;
        case BuiltinType::DiagnosticInfo:
            skipDiagnosticInfoAt(depth + 1);
            break;
        default:
            throw DecodeError("unknown variant type");
    }
}

Variant Decoder::variantAt(int depth) {
    if (depth > kMaxDepth) throw DecodeError("variant nested too deep");
    const uint8_t enc = u8();
    Variant v;
    // The low six bits are the type, 0x80 marks an array and 0x40 its dimensions. 0x8C is thus an
    // array of type 12, String.
    const uint8_t t = enc & 0x3F;
    if (t > uint8_t(BuiltinType::DiagnosticInfo)) throw DecodeError("unknown variant type");
    v.type = BuiltinType(t);
    if (enc & 0x80) {
        v.isArray = true;
        // A Null element takes no bytes; an array of nulls is therefore limited explicitly.
        const size_t n = arrayLength(t == 0 ? 0 : 1);
        if (t == 0 && n > 1u << 20) throw DecodeError("array of nulls too long");
        v.arrayLength = n;
        // Every element is decoded to move past it, but only strings are kept; for other types the
        // caller gets just the type and arrayLength.
        for (size_t k = 0; k < n; ++k) {
            Variant e;
            scalar(v.type, e, depth);
            if (v.type == BuiltinType::String) v.strings.push_back(std::move(e.s));
        }
        // The dimensions follow the elements and are read only to reach the end of the variant, so
        // a matrix appears as a flat array.
        if (enc & 0x40) {
            const size_t dims = arrayLength(4);
            for (size_t k = 0; k < dims; ++k) i32();
        }
    } else {
        if (enc & 0x40) throw DecodeError("dimensions without an array");
        scalar(v.type, v, depth);
    }
    return v;
}

// Fields whose bit is clear keep DataValue's initial values. The two 16-bit fields are read and
// dropped, each directly after its timestamp.
DataValue Decoder::dataValue() {
    DataValue v;
    const uint8_t mask = u8();
    if (mask & 0x01) {
        v.hasValue = true;
        v.value = variant();
    }
    if (mask & 0x02) v.status = u32();
    if (mask & 0x04) v.sourceTimestamp = i64();
    if (mask & 0x10) u16();
    if (mask & 0x08) v.serverTimestamp = i64();
    if (mask & 0x20) u16();
    return v;
}

// ---------------------------------------------------------------------------------------------- NodeId text

std::string NodeId::toString() const {
    std::string r;
    // Namespace 0 is implied by leaving the prefix out, and parseNodeId reads it back that way.
    if (ns != 0) r = "ns=" + rt::integerText(ns) + ";";
    switch (kind) {
        case Kind::Numeric:
            return r + "i=" + rt::integerText(numeric);
        case Kind::String:
            return r + "s=" + text;
        case Kind::Guid: {
            char b[40];
            const auto* g = reinterpret_cast<const unsigned char*>(text.data());
            // Guards the byte reads below; parseNodeId does not accept this placeholder.
            if (text.size() < 16) return r + "g=?";
            // The first three groups are stored lowest byte first, so they are reassembled as
            // numbers before printing; the last eight bytes print in stored order.
            const uint32_t d1 = uint32_t(g[0]) | uint32_t(g[1]) << 8 | uint32_t(g[2]) << 16 | uint32_t(g[3]) << 24;
            const unsigned d2 = unsigned(g[4]) | unsigned(g[5]) << 8;
            const unsigned d3 = unsigned(g[6]) | unsigned(g[7]) << 8;
            std::snprintf(b, sizeof b, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", d1, d2, d3, g[8], g[9],
                          g[10], g[11], g[12], g[13], g[14], g[15]);
            return r + "g=" + b;
        }
        case Kind::Opaque: {
            std::string h;
            static const char* d = "0123456789abcdef";
            // Unsigned, so that c >> 4 stays within 0 to 15 for bytes from 0x80 up.
            for (unsigned char c : text) {
                h += d[c >> 4];
                h += d[c & 15];
            }
            return r + "b=" + h;
        }
    }
    return r;
}

// Accepts an optional "ns=N;" followed by one letter, "=" and the identifier, and returns nullopt
// for text it refuses. Spaces are not trimmed, and the prefix must come first.
std::optional<NodeId> parseNodeId(const std::string& text) {
    std::string rest = text;
    uint16_t ns = 0;
    if (rest.rfind("ns=", 0) == 0) {
        const auto semi = rest.find(';');
        // A semicolon at position 3 means there are no digits after "ns=".
        if (semi == std::string::npos || semi == 3) return std::nullopt;
        unsigned long v = 0;
        for (size_t k = 3; k < semi; ++k) {
            if (rest[k] < '0' || rest[k] > '9') return std::nullopt;
            v = v * 10 + unsigned(rest[k] - '0');
            // Tested after each digit, so a long run of digits is refused before v can overflow.
            if (v > 0xFFFF) return std::nullopt;
        }
        ns = uint16_t(v);
        rest = rest.substr(semi + 1);
    }
    if (rest.size() < 2 || rest[1] != '=') return std::nullopt;
    const char kind = rest[0];
    const std::string id = rest.substr(2);
    NodeId n;
    n.ns = ns;
    switch (kind) {
        case 'i': {
            // Ten digits suffice for the largest 32-bit number, 4294967295, and cannot overflow
            // the 64-bit sum; the range itself is checked after the loop.
            if (id.empty() || id.size() > 10) return std::nullopt;
            unsigned long long v = 0;
            for (char c : id) {
                if (c < '0' || c > '9') return std::nullopt;
                v = v * 10 + unsigned(c - '0');
            }
            if (v > 0xFFFFFFFFull) return std::nullopt;
            n.numeric = uint32_t(v);
            return n;
        }
        case 's':
            if (id.empty()) return std::nullopt;
            n.kind = NodeId::Kind::String;
            n.text = id;
            return n;
        case 'g': {
            // 8-4-4-4-12 hex digits; the first three groups are little-endian on the wire.
            if (id.size() != 36 || id[8] != '-' || id[13] != '-' || id[18] != '-' || id[23] != '-') return std::nullopt;
            std::string hex;
            for (char c : id)
                if (c != '-') hex += c;
            unsigned char b[16];
            for (int k = 0; k < 16; ++k) {
                const int hi = hexDigit(hex[size_t(2 * k)]), lo = hexDigit(hex[size_t(2 * k + 1)]);
                if (hi < 0 || lo < 0) return std::nullopt;
                b[k] = uint8_t(hi * 16 + lo);
            }
            // Reverses the first three groups into wire order: text starting 01020304-0506-0708 is
            // stored as 04 03 02 01 06 05 08 07. toString undoes this.
            const unsigned char wire[16] = {b[3], b[2], b[1],  b[0],  b[5],  b[4],  b[7],  b[6],
                                            b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]};
            n.kind = NodeId::Kind::Guid;
            n.text.assign(reinterpret_cast<const char*>(wire), 16);
            return n;
        }
        case 'b': {
            // The identifier is read as pairs of hex digits, matching what toString writes:
            // "b=0aff" gives the two bytes 0A FF.
            if (id.empty() || id.size() % 2) return std::nullopt;
            n.kind = NodeId::Kind::Opaque;
            for (size_t k = 0; k < id.size(); k += 2) {
                const int hi = hexDigit(id[k]), lo = hexDigit(id[k + 1]);
                if (hi < 0 || lo < 0) return std::nullopt;
                n.text += char(hi * 16 + lo);
            }
            return n;
        }
        default:
            return std::nullopt;
    }
}

// File time counts 100-nanosecond steps from 1601, 864000000000 to a day; the result counts days
// from 1899-12-30 with the time of day as fraction. The start of 1970 is day 134774 from 1601,
// which gives 134774 - 109205 = 25569.
double fileTimeToOleDate(int64_t fileTime) { return double(fileTime) / 864000000000.0 - kDias1601a1899; }

int64_t nowFileTime() {
    using namespace std::chrono;
    const int64_t us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    // Ten steps per microsecond, plus the steps between 1601 and 1970, where the system clock's
    // count begins.
    return us * 10 + 116444736000000000LL;
}

}  // namespace opcua
