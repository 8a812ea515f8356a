/*
 * Runs OPC UA service calls over one TCP connection and rebuilds that connection when it is gone.
 * A public call first sets callDeadline_, which the waits below it share; read, write and browse
 * then go through withReconnect, while browseNext goes straight to exchange. exchange wraps
 * exchangeOnce, which renews the channel token if due, sends one request and collects the frames
 * of its answer, and exchange closes the socket when the stream can no longer be used. Connecting
 * must run in order: socket, hello, secure channel, endpoint choice, session, activation,
 * namespace table. fd_ tells whether a connection exists, and nextContext stamps requests with the
 * current channel and session identifiers.
 */
#include "client.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace opcua {

namespace {

constexpr uint32_t kBadSecureChannelClosed = 0x80860000;
constexpr uint32_t kBadIdentityTokenRejected = 0x80210000;
constexpr uint32_t kBadSecurityPolicyRejected = 0x80550000;
constexpr uint32_t kNamespaceArray = 2255;

// Codes after which the connection cannot be used any more: the call is repeated once on a new one.
bool connectionLost(uint32_t s) {
    // BadTimeout is left out on purpose of this list: exchange closes the socket for it as well,
    // but withReconnect must not repeat the call, because its deadline is already used up.
    switch (s) {
        case status::BadConnectionClosed:
        case status::BadNotConnected:
        case status::BadCommunicationError:
        case status::BadSessionIdInvalid:
        case status::BadSessionClosed:
        case status::BadSessionNotActivated:
        case status::BadSecureChannelIdInvalid:
        case status::BadTcpSecureChannelUnknown:
        case kBadSecureChannelClosed:
            return true;
        default:
            return false;
    }
}

int remainingMs(std::chrono::steady_clock::time_point deadline) {
    // The result goes straight to poll, where a negative time-out would wait forever, so a
    // deadline that has passed gives 0 and poll returns at once. The upper bound of 1 << 30 ms,
    // about 12 days, keeps the narrowing to int in range.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return left <= 0 ? 0 : int(std::min<long long>(left, 1 << 30));
}

}  // namespace

bool parseEndpointUrl(const std::string& url, EndpointAddress& out) {
    static const std::string scheme = "opc.tcp://";
    if (url.size() <= scheme.size()) return false;
    std::string lower = url.substr(0, scheme.size());
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char holds for non-ASCII bytes.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (lower != scheme) return false;
    std::string rest = url.substr(scheme.size());
    const auto slash = rest.find('/');
    // Without a slash, find returns npos and substr takes the whole rest, so a URL with no path
    // needs no case of its own. The search for the colon below relies on the same behaviour.
    const std::string authority = rest.substr(0, slash);
    std::string host, port = "4840";
    if (!authority.empty() && authority[0] == '[') {
        // The brackets keep the colons of an IPv6 address apart from the one before the port.
        // After the closing bracket only nothing or ":port" is accepted.
        const auto close = authority.find(']');
        if (close == std::string::npos) return false;
        host = authority.substr(1, close - 1);
        const std::string after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return false;
            port = after.substr(1);
        }
    } else {
        const auto colon = authority.rfind(':');
        host = authority.substr(0, colon);
        if (colon != std::string::npos) port = authority.substr(colon + 1);
    }
    // A trailing colon as in "host:" leaves the port empty and is refused here. The limit of five
    // characters, together with the digit check below, guarantees that std::stoi neither throws
    // nor overflows: the largest input is 99999.
    if (host.empty() || port.empty() || port.size() > 5) return false;
    for (char c : port)
        if (c < '0' || c > '9') return false;
    if (std::stoi(port) == 0 || std::stoi(port) > 65535) return false;
    out.host = host;
    out.port = port;
    out.url = url;
    return true;
}

// The initialisers follow the declaration order in the class: options_ must stay declared before
// reader_, which is built from its limits. A malformed URL does not raise here; it leaves the host
// empty, and openSocket reports it at the first attempt to connect.
Client::Client(std::string endpointUrl, ClientOptions options)
    : url_(std::move(endpointUrl)), options_(std::move(options)), reader_(options_.limits) {
    if (!parseEndpointUrl(url_, address_)) address_ = {};
}

Client::~Client() { disconnect(); }

// A linear search that returns the first match, so a URI listed twice gives its lowest index. The
// table is replaced at each successful connection, so an index is good only for the generation it
// was looked up in.
int Client::namespaceIndex(const std::string& uri) const {
    for (size_t k = 0; k < namespaces_.size(); ++k)
        if (namespaces_[k] == uri) return int(k);
    return -1;
}

// ------------------------------------------------------------------------- transport

void Client::openSocket(Clock::time_point deadline) {
    if (address_.host.empty()) throw ServiceError(status::BadConnectionRejected, "invalid endpoint URL: " + url_);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_family = AF_UNSPEC;
    addrinfo* list = nullptr;
    if (getaddrinfo(address_.host.c_str(), address_.port.c_str(), &hints, &list) != 0 || !list)
        throw ServiceError(status::BadConnectionRejected, "unknown host " + address_.host);
    uint32_t failure = status::BadConnectionRejected;
    std::string why = "connection refused by " + address_.host + ":" + address_.port;
    // Tries the resolved addresses in turn until one connects. They share one deadline: if the
    // first address uses it all up, a later one still in progress gets a poll of 0 ms. Once a
    // time-out has been seen it stays the reported failure, even if a later address is refused.
    for (addrinfo* a = list; a && fd_ < 0; a = a->ai_next) {
        // The socket is non-blocking so that connect, send and recv cannot stall past the
        // deadline; the waiting is done in poll.
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (r < 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            const int n = ::poll(&p, 1, remainingMs(deadline));
            int err = 0;
            socklen_t len = sizeof err;
            // POLLOUT is also raised when a connection attempt fails, so being writable proves
            // nothing by itself. SO_ERROR holds the real outcome, and only 0 means connected.
            if (n == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) {
                r = 0;
            } else if (n == 0) {
                failure = status::BadTimeout;
                why = "no answer from " + address_.host + ":" + address_.port;
            }
        }
        if (r == 0) {
            const int one = 1;
            // Turns off Nagle's algorithm, so a small request is not held back waiting for the
            // acknowledgement of earlier data.
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            fd_ = fd;
        } else {
            ::close(fd);
        }
    }
    freeaddrinfo(list);
    if (fd_ < 0) throw ServiceError(failure, why);
    // A fresh reader drops bytes left from an earlier connection, which would otherwise be taken
    // for the start of this one.
    reader_ = FrameReader(options_.limits);
}

// Forgets what belongs to the connection: the session token, the channel token and half-read
// frames. Clearing them matters because nextContext would otherwise stamp the old identifiers on
// the first requests of the next connection. Calling it with no open socket is harmless, and
// several error paths do so.
void Client::closeSocket() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    authToken_ = NodeId();
    token_ = ChannelToken();
    reader_ = FrameReader(options_.limits);
}

void Client::sendAll(const std::string& bytes, Clock::time_point deadline) {
    // The size comes from the server's acknowledge message; 0 turns the check off.
    if (ack_.receiveBufferSize && bytes.size() > ack_.receiveBufferSize)
        throw ServiceError(status::BadCommunicationError, "request larger than the server accepts");
    size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, so sent marks where the next round continues.
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would end the process.
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd_, POLLOUT, 0};
            const int r = ::poll(&p, 1, remainingMs(deadline));
            if (r == 0) throw ServiceError(status::BadTimeout, "time-out sending to the server");
            continue;
        }
        throw ServiceError(status::BadConnectionClosed, std::string("connection lost: ") + std::strerror(errno));
    }
}

Frame Client::receiveFrame(Clock::time_point deadline) {
    Frame f;
    char buf[16384];
    for (;;) {
        // The reader is asked before the socket, because one recv can bring several frames.
        // Polling first could wait for data while a complete frame is already buffered.
        if (reader_.next(f)) return f;
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, remainingMs(deadline));
        if (r == 0) throw ServiceError(status::BadTimeout, "the server did not answer in time");
        if (r < 0) {
            if (errno == EINTR) continue;
            throw ServiceError(status::BadCommunicationError, std::strerror(errno));
        }
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n == 0) throw ServiceError(status::BadConnectionClosed, "connection closed by the server");
        if (n < 0) {
            // Readiness reported by poll is only a hint, so a recv that finds nothing goes back to
            // waiting under the same deadline.
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            throw ServiceError(status::BadConnectionClosed, std::string("connection lost: ") + std::strerror(errno));
        }
        reader_.feed(buf, size_t(n));
    }
}

// ------------------------------------------------------------------------- secure channel and session

RequestContext Client::nextContext() {
    RequestContext c;
    // Sequence numbers wrap below 1024 before reaching the top of the range.
    if (++sequence_ > 4294966271u) sequence_ = 1;
    c.sequenceNumber = sequence_;
    c.requestId = ++requestId_;
    // The request id and the handle keep counting across connections, while the sequence number
    // starts again from 0 in connectWithinDeadline, so the first request there carries 1.
    c.requestHandle = ++requestHandle_;
    c.channelId = token_.channelId;
    c.tokenId = token_.tokenId;
    c.authenticationToken = authToken_;
    c.timeoutHintMs = uint32_t(options_.timeoutMs);
    return c;
}

// Used for the first opening and for renewals. token_ is replaced only after the answer has been
// parsed and, on renewal, its channel id matched, so a failure before that leaves the old token in
// place.
void Client::openChannel(bool renew) {
    const auto deadline = std::min(callDeadline_, Clock::now() + std::chrono::milliseconds(options_.timeoutMs));
    const RequestContext c = nextContext();
    sendAll(buildOpenSecureChannel(c, renew, options_.channelLifetimeMs), deadline);
    for (;;) {
        const Frame f = receiveFrame(deadline);
        if (f.type == "ERR") {
            const auto e = parseErrorFrame(f.body);
            throw ServiceError(e.first, "secure channel refused: " + e.second);
        }
        if (f.type != "OPN" || f.chunk != 'F') throw DecodeError("unexpected answer to the secure channel request");
        uint32_t channelId = 0;
        const std::string rest = openFrameRest(f.body, channelId);
        Decoder d(rest);
        // Skips the sequence number; the request id follows. An answer with another id belongs to
        // some other request, and the loop waits for the next frame.
        d.u32();
        if (d.u32() != c.requestId) continue;
        const ChannelToken t = parseOpenSecureChannelResponse(d);
        if (renew && t.channelId != token_.channelId) throw DecodeError("renewal answered for another channel");
        token_ = t;
        const uint32_t lifetime = std::max<uint32_t>(t.lifetimeMs, 1000);
        // With a granted lifetime of 600000 ms the renewal falls due after 450000 ms. The floor of
        // 1000 ms keeps a tiny or zero lifetime from asking for a renewal before every request,
        // and the 64-bit product avoids overflow for lifetimes above 1431655765 ms.
        tokenRenewAt_ = Clock::now() + std::chrono::milliseconds(uint64_t(lifetime) * 3 / 4);
        return;
    }
}

void Client::renewIfDue() {
    if (Clock::now() >= tokenRenewAt_) openChannel(true);
}

std::string Client::exchangeOnce(uint32_t requestType, const std::string& fields) {
    const auto deadline = callDeadline_;
    // Must come before nextContext, which copies the channel and token ids: the other way round,
    // the request would carry the token that was just replaced. The renewal also spends time from
    // the same call deadline.
    renewIfDue();
    const RequestContext c = nextContext();
    sendAll(buildMessage(c, requestType, fields), deadline);
    MessageAssembler assembler(options_.limits);
    for (;;) {
        const Frame f = receiveFrame(deadline);
        if (f.type == "ERR") {
            const auto e = parseErrorFrame(f.body);
            throw ServiceError(e.first, "the server closed the connection: " + e.second);
        }
        if (f.type != "MSG") throw DecodeError("unexpected message type " + f.type);
        uint32_t channelId = 0, tokenId = 0;
        const std::string rest = messageFrameRest(f.body, channelId, tokenId);
        if (channelId != token_.channelId) throw DecodeError("message for another secure channel");
        Decoder seq(rest);
        seq.u32();
        if (seq.u32() != c.requestId) continue;  // a late answer to an earlier request
        // The assembler lives for this request only and returns true from add once the message is
        // complete; until then the loop reads further frames.
        if (assembler.add(f.chunk, rest)) return assembler.take();
    }
}

// Turns decoding trouble into a ServiceError and decides whether the connection survives. A status
// that is neither a time-out nor in connectionLost leaves the socket open for the next call.
std::string Client::exchange(uint32_t requestType, const std::string& fields) {
    try {
        return exchangeOnce(requestType, fields);
    } catch (const DecodeError& e) {
        // A stream that does not decode cannot be trusted any further.
        closeSocket();
        throw ServiceError(status::BadDecodingError, std::string("damaged answer from the server: ") + e.what());
    } catch (const ServiceError& e) {
        if (e.status == status::BadTimeout || connectionLost(e.status)) closeSocket();
        throw;
    }
}

void Client::connect() {
    callDeadline_ = Clock::now() + std::chrono::milliseconds(options_.timeoutMs);
    connectWithinDeadline();
}

void Client::connectWithinDeadline() {
    if (fd_ >= 0) return;
    // Within the pause after a failed attempt, the status of that failure is raised again without
    // touching the network; BadNotConnected stands in when none was recorded. nextAttempt_ is set
    // only by failures, so a working connection that drops is retried at once.
    if (Clock::now() < nextAttempt_)
        throw ServiceError(lastFailure_ ? lastFailure_ : status::BadNotConnected,
                           "server unreachable; the next attempt waits for the retry pause");
    try {
        openSocket(callDeadline_);
        sendAll(buildHello(options_.limits, url_), callDeadline_);
        const Frame f = receiveFrame(callDeadline_);
        if (f.type == "ERR") {
            const auto e = parseErrorFrame(f.body);
            throw ServiceError(e.first, "connection refused by the server: " + e.second);
        }
        if (f.type != "ACK") throw DecodeError("no acknowledge to the hello message");
        ack_ = parseAcknowledge(f.body);
        // Sequence numbers are counted per connection, so this has to happen before openChannel
        // sends the first numbered request.
        sequence_ = 0;
        openChannel(false);

        // The endpoint without security that takes an anonymous user.
        const std::string endpoints = exchange(typeId::GetEndpointsRequest, getEndpointsFields(url_));
        Decoder ep(endpoints);
        std::string policyId;
        bool found = false;
        for (const EndpointInfo& e : parseGetEndpoints(ep)) {
            if (e.securityMode == 1 && e.securityPolicyUri == kPolicyNone && e.anonymous) {
                policyId = e.anonymousPolicyId;
                found = true;
                break;
            }
        }
        if (!found)
            throw ServiceError(kBadSecurityPolicyRejected,
                               "the server offers no endpoint without security for an anonymous user");

        const std::string session = exchange(
            typeId::CreateSessionRequest, createSessionFields(url_, options_.sessionName, options_.sessionTimeoutMs));
        Decoder cs(session);
        // Has to be stored before the activation request is built, because nextContext copies
        // authToken_ into it. The requests before this point carry the null NodeId that
        // closeSocket left.
        authToken_ = parseCreateSession(cs).authenticationToken;
        const std::string activation = exchange(typeId::ActivateSessionRequest, activateSessionFields(policyId));
        Decoder as(activation);
        try {
            parseActivateSession(as);
        } catch (const ServiceError& e) {
            throw ServiceError(e.status ? e.status : kBadIdentityTokenRejected, "anonymous session refused");
        }

        ReadValueId ns;
        ns.node = NodeId::num(0, kNamespaceArray);
        const std::string nsResponse = exchange(typeId::ReadRequest, readFields({ns}));
        Decoder rd(nsResponse);
        const auto values = parseRead(rd, 1);
        namespaces_ = values[0].value.strings;
        // Raised only after the namespace table has been replaced, so a caller that sees a new
        // generation also finds the table that goes with it.
        ++generation_;
        lastFailure_ = 0;
    } catch (const DecodeError& e) {
        closeSocket();
        lastFailure_ = status::BadDecodingError;
        nextAttempt_ = Clock::now() + std::chrono::milliseconds(options_.retryPauseMs);
        throw ServiceError(status::BadDecodingError, std::string("damaged answer from the server: ") + e.what());
    } catch (const ServiceError& e) {
        closeSocket();
        lastFailure_ = e.status;
        nextAttempt_ = Clock::now() + std::chrono::milliseconds(options_.retryPauseMs);
        throw;
    }
}

// Also runs from the destructor, so no exception may leave it. A failure to close the session
// skips the channel message and goes straight to closing the socket.
void Client::disconnect() {
    if (fd_ < 0) return;
    try {
        callDeadline_ = Clock::now() + std::chrono::milliseconds(options_.timeoutMs);
        if (!authToken_.isNull()) {
            const std::string closed = exchange(typeId::CloseSessionRequest, closeSessionFields());
            Decoder d(closed);
            readResponseHeader(d, typeId::CloseSessionResponse);
        }
        if (fd_ >= 0) {
            const RequestContext c = nextContext();
            sendAll(buildCloseSecureChannel(c), callDeadline_);
        }
    } catch (...) {
        // Closing is best effort: the socket goes anyway.
    }
    closeSocket();
}

template <class F>
auto Client::withReconnect(F&& f) -> decltype(f()) {
    // One deadline covers the first try, the reconnection and the repeat. With 3000 ms allowed, a
    // first try that fails after 2000 ms leaves 1000 ms for the other two together.
    callDeadline_ = Clock::now() + std::chrono::milliseconds(options_.timeoutMs);
    const bool wasConnected = connected();
    if (!wasConnected) connectWithinDeadline();
    try {
        return f();
    } catch (const ServiceError& e) {
        // Only a connection that was already open may have been dropped behind our back; a fresh one
        // that fails is the answer.
        if (!wasConnected || !connectionLost(e.status)) throw;
    }
    // exchange has already closed the socket if the failure came from there, but a lost-session
    // status raised while parsing the answer leaves it open. connectWithinDeadline would then
    // return without doing anything.
    closeSocket();
    connectWithinDeadline();
    return f();
}

std::vector<DataValue> Client::read(const std::vector<ReadValueId>& nodes) {
    // The request is stamped inside exchange, so a repeat by withReconnect carries the new channel
    // and session. That is why the lambda holds the whole exchange and not just the parsing; write
    // and browse work the same way.
    return withReconnect([&] {
        const std::string response = exchange(typeId::ReadRequest, readFields(nodes));
        Decoder d(response);
        return parseRead(d, nodes.size());
    });
}

std::vector<uint32_t> Client::write(const std::vector<WriteValue>& values) {
    return withReconnect([&] {
        const std::string response = exchange(typeId::WriteRequest, writeFields(values));
        Decoder d(response);
        return parseWrite(d, values.size());
    });
}

std::vector<BrowseResult> Client::browse(const std::vector<NodeId>& nodes, uint32_t maxReferencesPerNode) {
    return withReconnect([&] {
        const std::string response = exchange(typeId::BrowseRequest, browseFields(nodes, maxReferencesPerNode));
        Decoder d(response);
        return parseBrowse(d, typeId::BrowseResponse, nodes.size());
    });
}

// Goes to exchange without withReconnect, so a lost connection is raised to the caller, who has to
// start over with browse.
std::vector<BrowseResult> Client::browseNext(const std::vector<std::string>& continuationPoints, bool release) {
    // A continuation point belongs to the session that made it: no new connection here.
    callDeadline_ = Clock::now() + std::chrono::milliseconds(options_.timeoutMs);
    if (!connected()) throw ServiceError(status::BadNotConnected, "not connected");
    const std::string response = exchange(typeId::BrowseNextRequest, browseNextFields(continuationPoints, release));
    Decoder d(response);
    return parseBrowse(d, typeId::BrowseNextResponse, continuationPoints.size());
}

}  // namespace opcua
