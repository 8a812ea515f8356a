#pragma once
// One OPC UA client connection: UA TCP over a blocking socket, a secure channel with SecurityPolicy
// None, and an anonymous session, reached by its endpoint URL (opc.tcp://host:port[/path]).
//
// Every call is synchronous and bounded: it waits at most the configured time-out for the server (the
// TCP connection, each request), and a call that times out closes the connection, so that a late
// answer can never be taken for the next request's. A connection the server dropped (idle time-out,
// restart, a gateway cut) is noticed by the next call, which connects again once and repeats itself;
// while the server stays unreachable, attempts are spaced by the retry pause and calls in between fail
// at once with BadNotConnected. The secure channel's token is renewed when three quarters of its
// lifetime have passed, by the call that finds it so.
//
// The namespace table is read at each connection: a server restarted with its namespaces in another
// order is followed (see namespaceIndex).
//
// Not thread-safe: one thread at a time per Client (the C entry points hold a lock per connection).
#include "messages.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace opcua {

struct EndpointAddress {
    std::string host;
    std::string port;
    std::string url;  // as given, used in Hello and the session requests
};
// opc.tcp://host[:port][/path]; port 4840 when left out; IPv6 literals in brackets. std::nullopt-like
// failure: returns false.
bool parseEndpointUrl(const std::string& url, EndpointAddress& out);

struct ClientOptions {
    int timeoutMs = 3000;                 // per request, and for the TCP connection
    int retryPauseMs = 1000;              // between two failed connection attempts
    uint32_t channelLifetimeMs = 600000;  // requested secure channel token lifetime
    double sessionTimeoutMs = 120000;     // requested session time-out
    std::string sessionName = "Kavro Produção Automatizada";
    TransportLimits limits;
};

class Client {
public:
    Client(std::string endpointUrl, ClientOptions options);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Opens the connection now (Hello, secure channel, endpoints, session, namespace table). Raises
    // ServiceError (the status says why: BadConnectionRejected, BadTimeout, a server's Bad code).
    void connect();
    // Closes the session and the secure channel politely when the connection is up; never raises.
    void disconnect();
    bool connected() const { return fd_ >= 0; }

    // Services. Each connects first when needed, and repeats itself once on a fresh connection when
    // the old one turned out to be gone. Raise ServiceError.
    std::vector<DataValue> read(const std::vector<ReadValueId>& nodes);
    std::vector<uint32_t> write(const std::vector<WriteValue>& values);
    std::vector<BrowseResult> browse(const std::vector<NodeId>& nodes, uint32_t maxReferencesPerNode);
    std::vector<BrowseResult> browseNext(const std::vector<std::string>& continuationPoints, bool release);

    // The server's namespace table as read at the last connection.
    const std::vector<std::string>& namespaces() const { return namespaces_; }
    // Index of a namespace URI in that table, -1 when the server does not have it.
    int namespaceIndex(const std::string& uri) const;
    // Counts connections made (1 after the first); a caller holding indexes compares it to know when
    // to look them up again.
    uint64_t generation() const { return generation_; }

    const std::string& endpointUrl() const { return url_; }

private:
    using Clock = std::chrono::steady_clock;

    void connectWithinDeadline();
    void openSocket(Clock::time_point deadline);
    void closeSocket();
    void sendAll(const std::string& bytes, Clock::time_point deadline);
    Frame receiveFrame(Clock::time_point deadline);
    // Sends a service request and returns the response's bytes (after the sequence header).
    std::string exchange(uint32_t requestType, const std::string& fields);
    std::string exchangeOnce(uint32_t requestType, const std::string& fields);
    void openChannel(bool renew);
    void renewIfDue();
    RequestContext nextContext();
    template <class F>
    auto withReconnect(F&& f) -> decltype(f());

    std::string url_;
    EndpointAddress address_;
    ClientOptions options_;
    int fd_ = -1;
    FrameReader reader_;
    Acknowledge ack_;
    ChannelToken token_;
    Clock::time_point tokenRenewAt_;
    NodeId authToken_;
    uint32_t sequence_ = 0;
    uint32_t requestId_ = 0;
    uint32_t requestHandle_ = 0;
    std::vector<std::string> namespaces_;
    uint64_t generation_ = 0;
    Clock::time_point nextAttempt_{};
    Clock::time_point callDeadline_{};  // every wait of the public call under way ends by then
    uint32_t lastFailure_ = 0;
};

}  // namespace opcua
