#pragma once
// The OPC UA messages the client exchanges (UA TCP: Hello/Acknowledge/Error, secure channel with
// SecurityPolicy None, and the services it calls), as pure functions: requests are built into bytes,
// responses parsed from bytes. No socket here, so every parser can be fed damaged or hostile bytes in
// tests (see binary.h for the limits that protect the client).
//
// Services used: GetEndpoints, CreateSession, ActivateSession (anonymous), CloseSession, Browse,
// BrowseNext, Read, Write, OpenSecureChannel (issue and renew), CloseSecureChannel.
#include "binary.h"

#include <cstdint>
#include <string>
#include <vector>

namespace opcua {

constexpr const char* kPolicyNone = "http://opcfoundation.org/UA/SecurityPolicy#None";

// Limits this client announces in its Hello and enforces on what it receives.
struct TransportLimits {
    uint32_t receiveBufferSize = 65536;  // largest chunk accepted
    uint32_t sendBufferSize = 65536;
    uint32_t maxMessageSize = 4u << 20;  // largest reassembled response
    uint32_t maxChunkCount = 256;
};

// ------------------------------------------------------------------------- UA TCP frames

struct Frame {
    std::string type;  // "ACK", "ERR", "OPN", "MSG", "CLO"
    char chunk = 'F';  // 'F' final, 'C' intermediate, 'A' abort
    std::string body;  // everything after the 8-byte header
};

// Reads frames from a byte stream: feed() what the socket delivered, next() gives whole frames. A frame
// announcing a size beyond the receive buffer, a size smaller than its header, an unknown type or chunk
// kind raises DecodeError at once (before any of its body is buffered).
class FrameReader {
public:
    explicit FrameReader(const TransportLimits& limits) : limits_(limits) {}
    void feed(const char* data, size_t n);
    bool next(Frame& out);
    size_t buffered() const { return buf_.size(); }

private:
    void checkHeader() const;
    TransportLimits limits_;
    std::string buf_;
};

// Joins the chunks of one secure-channel message. add() takes one MSG/OPN/CLO frame body after its
// security header (sequence header + body part) and returns true when the message is complete; an
// abort chunk raises ServiceError with the server's status; too many chunks or too many bytes raise
// DecodeError.
struct ServiceError : std::runtime_error {
    ServiceError(uint32_t s, const std::string& what) : std::runtime_error(what), status(s) {}
    uint32_t status;
};

class MessageAssembler {
public:
    explicit MessageAssembler(const TransportLimits& limits) : limits_(limits) {}
    // `part` starts with the sequence header (sequence number, request id).
    bool add(char chunk, const std::string& part);
    uint32_t requestId() const { return requestId_; }
    std::string take();

private:
    TransportLimits limits_;
    std::string body_;
    uint32_t chunks_ = 0;
    uint32_t requestId_ = 0;
    bool started_ = false;
};

std::string buildHello(const TransportLimits& limits, const std::string& endpointUrl);

struct Acknowledge {
    uint32_t protocolVersion = 0;
    uint32_t receiveBufferSize = 0;  // the server's: our chunks must not exceed it
    uint32_t sendBufferSize = 0;
    uint32_t maxMessageSize = 0;
    uint32_t maxChunkCount = 0;
};
Acknowledge parseAcknowledge(const std::string& body);
// An ERR frame's body: raises nothing, returns the status and the server's reason.
std::pair<uint32_t, std::string> parseErrorFrame(const std::string& body);

// ------------------------------------------------------------------------- secure channel

struct RequestContext {
    uint32_t channelId = 0;
    uint32_t tokenId = 0;
    uint32_t sequenceNumber = 0;
    uint32_t requestId = 0;
    NodeId authenticationToken;
    uint32_t requestHandle = 0;
    uint32_t timeoutHintMs = 0;
};

// Whole frames, header included, ready to send (one chunk each: the client's requests are small).
std::string buildOpenSecureChannel(const RequestContext& c, bool renew, uint32_t requestedLifetimeMs);
std::string buildCloseSecureChannel(const RequestContext& c);
// A MSG frame carrying the service request whose body (type id + fields after the request header) is
// given by the caller.
std::string buildMessage(const RequestContext& c, uint32_t typeId, const std::string& fields);

// OPN response: the frame body after the 8-byte header.
struct ChannelToken {
    uint32_t channelId = 0;
    uint32_t tokenId = 0;
    int64_t createdAt = 0;
    uint32_t lifetimeMs = 0;
};
// Parses the secure channel id and asymmetric security header of an OPN frame body, returning the
// rest (sequence header onwards); refuses any policy but None.
std::string openFrameRest(const std::string& body, uint32_t& channelId);
// Parses the symmetric header of a MSG/CLO frame body, returning the rest.
std::string messageFrameRest(const std::string& body, uint32_t& channelId, uint32_t& tokenId);

// A complete response message (after the sequence header): its type id is checked against `expected`;
// a ServiceFault or a bad service result raises ServiceError. The decoder is left at the first field
// after the response header.
void readResponseHeader(Decoder& d, uint32_t expected);

ChannelToken parseOpenSecureChannelResponse(Decoder& d);

// ------------------------------------------------------------------------- services

namespace typeId {
constexpr uint32_t ServiceFault = 397;
constexpr uint32_t GetEndpointsRequest = 428, GetEndpointsResponse = 431;
constexpr uint32_t OpenSecureChannelRequest = 446, OpenSecureChannelResponse = 449;
constexpr uint32_t CloseSecureChannelRequest = 452;
constexpr uint32_t CreateSessionRequest = 461, CreateSessionResponse = 464;
constexpr uint32_t ActivateSessionRequest = 467, ActivateSessionResponse = 470;
constexpr uint32_t CloseSessionRequest = 473, CloseSessionResponse = 476;
constexpr uint32_t BrowseRequest = 527, BrowseResponse = 530;
constexpr uint32_t BrowseNextRequest = 533, BrowseNextResponse = 536;
constexpr uint32_t ReadRequest = 631, ReadResponse = 634;
constexpr uint32_t WriteRequest = 673, WriteResponse = 676;
constexpr uint32_t AnonymousIdentityToken = 321;
}  // namespace typeId

namespace attribute {
constexpr uint32_t NodeClass = 2, BrowseName = 3, Value = 13, DataType = 14;
}

struct EndpointInfo {
    std::string url;
    uint32_t securityMode = 0;  // 1 None
    std::string securityPolicyUri;
    std::string anonymousPolicyId;  // empty: the endpoint takes no anonymous user
    bool anonymous = false;
};

std::string getEndpointsFields(const std::string& endpointUrl);
std::vector<EndpointInfo> parseGetEndpoints(Decoder& d);

std::string createSessionFields(const std::string& endpointUrl, const std::string& sessionName, double timeoutMs);
struct SessionInfo {
    NodeId sessionId;
    NodeId authenticationToken;
    double timeoutMs = 0;
};
SessionInfo parseCreateSession(Decoder& d);

std::string activateSessionFields(const std::string& anonymousPolicyId);
void parseActivateSession(Decoder& d);

std::string closeSessionFields();

struct ReadValueId {
    NodeId node;
    uint32_t attribute = attribute::Value;
};
std::string readFields(const std::vector<ReadValueId>& nodes);
std::vector<DataValue> parseRead(Decoder& d, size_t expected);

struct WriteValue {
    NodeId node;
    Variant value;
};
std::string writeFields(const std::vector<WriteValue>& values);
std::vector<uint32_t> parseWrite(Decoder& d, size_t expected);

struct Reference {
    NodeId node;
    bool local = true;  // false for a node of another server (never followed)
    std::string browseName;
    uint16_t browseNs = 0;
    uint32_t nodeClass = 0;  // 1 Object, 2 Variable
};
struct BrowseResult {
    uint32_t status = status::Good;
    std::string continuationPoint;
    std::vector<Reference> references;
};
// Forward hierarchical references of each node, Objects and Variables only.
std::string browseFields(const std::vector<NodeId>& nodes, uint32_t maxReferencesPerNode);
std::string browseNextFields(const std::vector<std::string>& continuationPoints, bool release);
std::vector<BrowseResult> parseBrowse(Decoder& d, uint32_t responseType, size_t expected);

}  // namespace opcua
