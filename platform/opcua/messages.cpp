/*
 * Encodes the requests of an OPC UA binary client into frames and decodes the server's answers,
 * with security policy None throughout. Received bytes are cut into frames by FrameReader;
 * messageFrameRest or openFrameRest strips the channel prefix, and what remains starts with the
 * sequence header that MessageAssembler::add expects. The joined body is then read through a
 * Decoder by the parse function of the service. On the way out, the functions ending in Fields
 * encode just the part specific to a service, and buildMessage puts the common headers before it.
 * Fields carry no tags on the wire, so encoding and decoding must follow the protocol's order
 * exactly, unused fields included. Malformed bytes raise DecodeError, a refusal by the server
 * raises ServiceError.
 */
#include "messages.h"

#include <cstring>

namespace opcua {

namespace {

// Three letters of message type, one chunk letter and a 32-bit size that counts these eight bytes
// too.
constexpr size_t kHeaderSize = 8;

// Compares three bytes without a terminator, so the caller must hold at least that many. HEL is
// missing because a client sends it and does not receive it.
bool knownType(const char* t) {
    return !std::memcmp(t, "ACK", 3) || !std::memcmp(t, "ERR", 3) || !std::memcmp(t, "OPN", 3) ||
           !std::memcmp(t, "MSG", 3) || !std::memcmp(t, "CLO", 3) || !std::memcmp(t, "RHE", 3);
}

// The cast through uint8_t keeps a byte of 0x80 or more from being sign-extended into the higher
// bits. Bytes 10 27 00 00 give 0x2710, that is 10000.
uint32_t le32(const char* p) {
    return uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16 |
           uint32_t(uint8_t(p[3])) << 24;
}

// Marks each request as a single final chunk; requests are not split. A body of 20 bytes gets the
// size 28.
std::string frame(const char* type, Encoder& body) {
    Encoder f;
    f.raw(std::string(type, 3));
    f.u8('F');
    f.u32(uint32_t(kHeaderSize + body.size()));
    f.raw(body.bytes());
    return f.take();
}

// Follows the authentication token, which ties the request to its session. The null string is the
// audit entry id and the null extension object the additional header.
void requestHeader(Encoder& e, const RequestContext& c) {
    e.nodeId(c.authenticationToken);
    e.i64(nowFileTime());
    e.u32(c.requestHandle);
    e.u32(0);  // no diagnostics
    e.nullString();
    e.u32(c.timeoutHintMs);
    e.nullExtensionObject();
}

// The numbers come from the caller's context and are not advanced here, so the caller must do that
// between requests.
void sequenceHeader(Encoder& e, const RequestContext& c) {
    e.u32(c.sequenceNumber);
    e.u32(c.requestId);
}

void applicationDescription(Encoder& e) {
    e.string("urn:kavro:producao-automatizada:opcua-cliente");
    e.string("urn:kavro:producao-automatizada");
    e.u8(0x02);  // LocalizedText with text only
    e.string("Kavro Produção Automatizada");
    e.u32(1);  // Client
    e.nullString();
    e.nullString();
    // Length -1 encodes a null array, here the discovery URLs.
    e.i32(-1);
}

// Strings vary in length, so the description has to be decoded to reach the field after it. The
// argument of arrayLength is the least size of one element: a string takes at least its 4-byte
// length.
void skipApplicationDescription(Decoder& d) {
    d.string();
    d.string();
    d.skipLocalizedText();
    d.u32();
    d.string();
    d.string();
    for (size_t n = d.arrayLength(4), k = 0; k < n; ++k) d.string();
}

EndpointInfo endpointDescription(Decoder& d) {
    EndpointInfo e;
    e.url = d.string();
    skipApplicationDescription(d);
    // The server certificate, of no use without security.
    d.byteString();
    e.securityMode = d.u32();
    e.securityPolicyUri = d.string();
    // Five fields of at least 4 bytes each: three strings after the policy id and the token type.
    for (size_t n = d.arrayLength(4 + 4 + 4 + 4 + 4), k = 0; k < n; ++k) {
        const std::string policyId = d.string();
        const uint32_t tokenType = d.u32();
        d.string();
        d.string();
        d.string();
        // Token type 0 is anonymous. The first such policy wins, and its id is what
        // activateSessionFields has to send back.
        if (tokenType == 0 && !e.anonymous) {
            e.anonymous = true;
            e.anonymousPolicyId = policyId;
        }
    }
    d.string();
    d.u8();
    return e;
}

void skipDiagnosticInfos(Decoder& d) {
    for (size_t n = d.arrayLength(1), k = 0; k < n; ++k) d.skipDiagnosticInfo();
}

}  // namespace

// ------------------------------------------------------------------------- frames

void FrameReader::checkHeader() const {
    // Needs eight bytes in the buffer, which both callers check first.
    if (!knownType(buf_.data())) throw DecodeError("unknown message type");
    const char chunk = buf_[3];
    if (chunk != 'F' && chunk != 'C' && chunk != 'A') throw DecodeError("unknown chunk type");
    const uint32_t size = le32(buf_.data() + 4);
    // Without this lower bound the body length computed in next, size minus 8, would wrap around.
    if (size < kHeaderSize) throw DecodeError("message size smaller than its header");
    if (size > limits_.receiveBufferSize) throw DecodeError("message larger than the receive buffer");
}

// Takes any slice of the stream. Checking as soon as a header is complete makes a damaged stream
// fail at once instead of waiting for a size that may never arrive.
void FrameReader::feed(const char* data, size_t n) {
    buf_.append(data, n);
    if (buf_.size() >= kHeaderSize) checkHeader();
}

// Returns false and leaves `out` untouched until a whole frame is buffered. One feed may bring
// several frames, so call it until it returns false. With 40 bytes buffered and a size of 28, the
// body gets 20 bytes and 12 stay for the next frame.
bool FrameReader::next(Frame& out) {
    if (buf_.size() < kHeaderSize) return false;
    checkHeader();
    const uint32_t size = le32(buf_.data() + 4);
    if (buf_.size() < size) return false;
    out.type.assign(buf_.data(), 3);
    out.chunk = buf_[3];
    out.body.assign(buf_.data() + kHeaderSize, size - kHeaderSize);
    buf_.erase(0, size);
    // The following header is now at the front. If it is bad this throws, although `out` is
    // already filled.
    if (buf_.size() >= kHeaderSize) checkHeader();
    return true;
}

// Returns true when the final chunk is in, and the caller then fetches the body with take. One
// message is assembled at a time, so a change of request id before its end is an error.
bool MessageAssembler::add(char chunk, const std::string& part) {
    Decoder d(part);
    d.u32();  // sequence number
    const uint32_t requestId = d.u32();
    if (started_ && requestId != requestId_) throw DecodeError("chunks of two messages interleaved");
    started_ = true;
    requestId_ = requestId;
    // An abort chunk carries a status and a reason instead of data. The state is reset before
    // throwing so that the next message can start afresh.
    if (chunk == 'A') {
        const uint32_t s = d.u32();
        const std::string reason = d.string();
        body_.clear();
        chunks_ = 0;
        started_ = false;
        throw ServiceError(s ? s : status::BadCommunicationError, "message aborted by the server: " + reason);
    }
    if (++chunks_ > limits_.maxChunkCount) throw DecodeError("too many chunks in one message");
    // Checked before appending, so the body never grows past the limit. The remaining bytes are
    // the part without its sequence header.
    if (body_.size() + d.remaining() > limits_.maxMessageSize) throw DecodeError("message larger than allowed");
    // Skips the sequence header, two 4-byte numbers, so that the chunks' data join without gaps.
    body_.append(part, 8, std::string::npos);
    return chunk == 'F';
}

// A moved-from string has an unspecified content, hence the clear. Resetting started_ lets the
// next message carry another request id.
std::string MessageAssembler::take() {
    std::string b = std::move(body_);
    body_.clear();
    chunks_ = 0;
    started_ = false;
    return b;
}

// The leading zero is the protocol version. FrameReader and MessageAssembler throw on what exceeds
// their own limits, so those should agree with the ones announced here.
std::string buildHello(const TransportLimits& limits, const std::string& endpointUrl) {
    Encoder e;
    e.u32(0);
    e.u32(limits.receiveBufferSize);
    e.u32(limits.sendBufferSize);
    e.u32(limits.maxMessageSize);
    e.u32(limits.maxChunkCount);
    e.string(endpointUrl);
    return frame("HEL", e);
}

// The sizes are seen from the server: its receive buffer bounds the chunks sent to it.
Acknowledge parseAcknowledge(const std::string& body) {
    Decoder d(body);
    Acknowledge a;
    a.protocolVersion = d.u32();
    a.receiveBufferSize = d.u32();
    a.sendBufferSize = d.u32();
    a.maxMessageSize = d.u32();
    a.maxChunkCount = d.u32();
    if (a.receiveBufferSize < 8192) throw DecodeError("server receive buffer below the protocol's minimum");
    return a;
}

// Does not let a DecodeError out, as the caller is already handling a failure. A zero status is
// replaced so that an error cannot be taken for success.
std::pair<uint32_t, std::string> parseErrorFrame(const std::string& body) {
    try {
        Decoder d(body);
        const uint32_t s = d.u32();
        return {s ? s : status::BadCommunicationError, d.string()};
    } catch (const DecodeError&) {
        return {status::BadCommunicationError, "damaged error message"};
    }
}

// ------------------------------------------------------------------------- secure channel

std::string buildOpenSecureChannel(const RequestContext& c, bool renew, uint32_t requestedLifetimeMs) {
    // OPN carries the policy and certificate fields where MSG and CLO carry the token id.
    Encoder e;
    e.u32(c.channelId);
    e.string(kPolicyNone);
    e.nullString();  // sender certificate
    e.nullString();  // receiver thumbprint
    sequenceHeader(e, c);
    e.nodeId(NodeId::num(0, typeId::OpenSecureChannelRequest));
    requestHeader(e, c);
    e.u32(0);              // protocol version
    e.u32(renew ? 1 : 0);  // issue / renew
    e.u32(1);              // MessageSecurityMode None
    e.nullString();        // no client nonce
    e.u32(requestedLifetimeMs);
    return frame("OPN", e);
}

std::string buildCloseSecureChannel(const RequestContext& c) {
    Encoder e;
    e.u32(c.channelId);
    e.u32(c.tokenId);
    sequenceHeader(e, c);
    e.nodeId(NodeId::num(0, typeId::CloseSecureChannelRequest));
    requestHeader(e, c);
    return frame("CLO", e);
}

// `fields` is appended as it is, so `type` must be the request that those bytes were encoded for.
std::string buildMessage(const RequestContext& c, uint32_t type, const std::string& fields) {
    Encoder e;
    e.u32(c.channelId);
    e.u32(c.tokenId);
    sequenceHeader(e, c);
    e.nodeId(NodeId::num(0, type));
    requestHeader(e, c);
    e.raw(fields);
    return frame("MSG", e);
}

std::string openFrameRest(const std::string& body, uint32_t& channelId) {
    Decoder d(body);
    channelId = d.u32();
    const std::string policy = d.string();
    if (policy != kPolicyNone) throw DecodeError("secure channel answered with another security policy");
    d.byteString();
    d.byteString();
    // The policy and certificate fields vary in length, so the start is found from what the
    // decoder consumed: with 100 bytes and 40 remaining, the rest begins at 60.
    return body.substr(body.size() - d.remaining());
}

// The prefix is fixed here, two 4-byte ids. They are handed back for the caller to compare.
std::string messageFrameRest(const std::string& body, uint32_t& channelId, uint32_t& tokenId) {
    Decoder d(body);
    channelId = d.u32();
    tokenId = d.u32();
    return body.substr(8);
}

// Has to run first on each response, as it leaves the decoder at the service's own fields. A
// ServiceFault is accepted in place of the expected type because it has the same header and its
// status tells the reason.
void readResponseHeader(Decoder& d, uint32_t expected) {
    const NodeId type = d.nodeId();
    const bool fault = type == NodeId::num(0, typeId::ServiceFault);
    if (!fault && !(type == NodeId::num(0, expected))) throw DecodeError("unexpected response type " + type.toString());
    d.i64();  // timestamp
    d.u32();  // request handle
    const uint32_t result = d.u32();
    d.skipDiagnosticInfo();
    for (size_t n = d.arrayLength(4), k = 0; k < n; ++k) d.string();
    d.skipExtensionObject();
    // A fault throws even with a zero result, under a substitute code. An uncertain result passes.
    if (fault || status::isBad(result))
        throw ServiceError(result ? result : status::BadUnexpectedError, "service refused by the server");
}

ChannelToken parseOpenSecureChannelResponse(Decoder& d) {
    readResponseHeader(d, typeId::OpenSecureChannelResponse);
    d.u32();  // server protocol version
    ChannelToken t;
    t.channelId = d.u32();
    t.tokenId = d.u32();
    t.createdAt = d.i64();
    // The lifetime the server granted, which may differ from the one requested; renewal has to be
    // timed by this one.
    t.lifetimeMs = d.u32();
    d.byteString();  // server nonce
    return t;
}

// ------------------------------------------------------------------------- services

std::string getEndpointsFields(const std::string& endpointUrl) {
    Encoder e;
    e.string(endpointUrl);
    e.i32(-1);  // locales
    e.i32(-1);  // profiles
    return e.take();
}

std::vector<EndpointInfo> parseGetEndpoints(Decoder& d) {
    readResponseHeader(d, typeId::GetEndpointsResponse);
    std::vector<EndpointInfo> r;
    // An endpoint takes well over 30 bytes; the count cannot promise more than the message holds.
    const size_t n = d.arrayLength(30);
    r.reserve(n);
    for (size_t k = 0; k < n; ++k) r.push_back(endpointDescription(d));
    return r;
}

std::string createSessionFields(const std::string& endpointUrl, const std::string& sessionName, double timeoutMs) {
    Encoder e;
    applicationDescription(e);
    e.nullString();  // server uri
    e.string(endpointUrl);
    e.string(sessionName);
    e.nullString();  // client nonce (None)
    e.nullString();  // client certificate
    e.f64(timeoutMs);
    e.u32(0);  // no limit on the response size from our side beyond the transport's
    return e.take();
}

// The authentication token goes into the header of later requests, and the timeout is the server's
// revised one. Decoding stops midway, so nothing more can be read from `d` as if it were at the
// end.
SessionInfo parseCreateSession(Decoder& d) {
    readResponseHeader(d, typeId::CreateSessionResponse);
    SessionInfo s;
    s.sessionId = d.nodeId();
    s.authenticationToken = d.nodeId();
    s.timeoutMs = d.f64();
    // The rest (nonce, certificate, endpoints, signatures) is of no use without security.
    return s;
}

std::string activateSessionFields(const std::string& anonymousPolicyId) {
    Encoder e;
    e.nullString();  // client signature: algorithm
    e.nullString();  //                   signature
    e.i32(-1);       // software certificates
    e.i32(-1);       // locales
    // The anonymous identity token as an extension object.
    e.nodeId(NodeId::num(0, typeId::AnonymousIdentityToken));
    // Encoding 1: the body follows as a byte string.
    e.u8(1);
    // The token is encoded apart because its length comes first. Strings and byte strings share
    // one encoding, so a policy id of 9 bytes makes a token of 13, written after the length 13.
    Encoder token;
    token.string(anonymousPolicyId);
    e.string(token.bytes());
    e.nullString();  // user token signature: algorithm
    e.nullString();
    return e.take();
}

void parseActivateSession(Decoder& d) {
    readResponseHeader(d, typeId::ActivateSessionResponse);
    d.byteString();
    for (size_t n = d.arrayLength(4), k = 0; k < n; ++k) {
        const uint32_t s = d.u32();
        if (status::isBad(s)) throw ServiceError(s, "session activation refused");
    }
}

std::string closeSessionFields() {
    Encoder e;
    // Has the server delete the session's subscriptions too.
    e.boolean(true);
    return e.take();
}

std::string readFields(const std::vector<ReadValueId>& nodes) {
    Encoder e;
    e.f64(0);  // max age: the current value
    e.u32(2);  // both time stamps
    e.i32(int32_t(nodes.size()));
    for (const auto& n : nodes) {
        e.nodeId(n.node);
        e.u32(n.attribute);
        // No index range, so the whole value; the 0 and null string after it are an empty data
        // encoding name, the default.
        e.nullString();
        e.u16(0);
        e.nullString();
    }
    return e.take();
}

std::vector<DataValue> parseRead(Decoder& d, size_t expected) {
    readResponseHeader(d, typeId::ReadResponse);
    const size_t n = d.arrayLength(1);
    // Results match requests by position alone, so the count must agree. A bad status of one value
    // stays in its DataValue and is not thrown.
    if (n != expected) throw DecodeError("read answered with another number of values");
    std::vector<DataValue> r;
    r.reserve(n);
    for (size_t k = 0; k < n; ++k) r.push_back(d.dataValue());
    skipDiagnosticInfos(d);
    return r;
}

std::string writeFields(const std::vector<WriteValue>& values) {
    Encoder e;
    e.i32(int32_t(values.size()));
    for (const auto& w : values) {
        e.nodeId(w.node);
        e.u32(attribute::Value);
        e.nullString();
        // Just the value is set, as servers may refuse a write that also brings a status or time
        // stamps.
        DataValue v;
        v.hasValue = true;
        v.value = w.value;
        e.dataValue(v);
    }
    return e.take();
}

// Returns one status per written node, in request order; a refused node does not throw.
std::vector<uint32_t> parseWrite(Decoder& d, size_t expected) {
    readResponseHeader(d, typeId::WriteResponse);
    const size_t n = d.arrayLength(4);
    if (n != expected) throw DecodeError("write answered with another number of results");
    std::vector<uint32_t> r;
    r.reserve(n);
    for (size_t k = 0; k < n; ++k) r.push_back(d.u32());
    skipDiagnosticInfos(d);
    return r;
}

std::string browseFields(const std::vector<NodeId>& nodes, uint32_t maxReferencesPerNode) {
    Encoder e;
    e.nodeId(NodeId());  // default view
    e.i64(0);
    e.u32(0);
    // References beyond this number are left behind a continuation point, to be fetched with
    // BrowseNext.
    e.u32(maxReferencesPerNode);
    e.i32(int32_t(nodes.size()));
    for (const auto& n : nodes) {
        e.nodeId(n);
        e.u32(0);                      // forward
        e.nodeId(NodeId::num(0, 33));  // HierarchicalReferences
        e.boolean(true);               // and their subtypes
        // These mask bits equal the node classes that come back, 1 for an object and 2 for a
        // variable, which navegar tells apart.
        e.u32(1 | 2);                  // Objects and Variables
        e.u32(0x3F);                   // every field of the reference
    }
    return e.take();
}

// With `release` true the server frees the points and returns no references; with false it sends
// the next page. The points are opaque and go back unchanged.
std::string browseNextFields(const std::vector<std::string>& continuationPoints, bool release) {
    Encoder e;
    e.boolean(release);
    e.i32(int32_t(continuationPoints.size()));
    for (const auto& c : continuationPoints) e.byteString(c);
    return e.take();
}

std::vector<BrowseResult> parseBrowse(Decoder& d, uint32_t responseType, size_t expected) {
    // Browse and BrowseNext answer with the same fields.
    readResponseHeader(d, responseType);
    const size_t n = d.arrayLength(4 + 4 + 4);
    if (n != expected) throw DecodeError("browse answered with another number of results");
    std::vector<BrowseResult> r(n);
    for (auto& b : r) {
        // A node's own failure is kept here and not thrown.
        b.status = d.u32();
        b.continuationPoint = d.byteString();
        // A reference takes at least 2 + 1 + 2 + 2 + 4 + 1 + 4 + 2 bytes.
        const size_t m = d.arrayLength(18);
        b.references.reserve(m);
        for (size_t k = 0; k < m; ++k) {
            Reference ref;
            d.nodeId();  // reference type
            d.boolean();
            const ExpandedNodeId target = d.expandedNodeId();
            ref.node = target.id;
            // A target with a namespace URI or on another server cannot be addressed by its
            // namespace index here; navegar skips those.
            ref.local = target.namespaceUri.empty() && target.serverIndex == 0;
            auto qn = d.qualifiedName();
            ref.browseNs = qn.first;
            ref.browseName = std::move(qn.second);
            d.skipLocalizedText();
            ref.nodeClass = d.u32();
            // The type definition, read to reach the next reference.
            d.expandedNodeId();
            b.references.push_back(std::move(ref));
        }
    }
    skipDiagnosticInfos(d);
    return r;
}

}  // namespace opcua
