#include "OpenTabs/DevToolsSession.hpp"

#include "Launch/PortOwner.hpp"
#include "Model/URL.hpp"
#include "Support/Json.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <random>

namespace qg::CDP {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using nlohmann::json;

namespace {

constexpr std::size_t maxMessage = 64 * 1024 * 1024;
// How long `Session::begin` waits for a connection to be taken.
constexpr auto connectAtOnce = std::chrono::milliseconds(50);
// The close handshake waits no longer than this for the browser's answer.
constexpr auto closeWait = std::chrono::milliseconds(500);

// The loopback address a WebSocket host names; nothing for any other host. Names are
// never looked up: "localhost" is 127.0.0.1 here.
std::optional<asio::ip::address> loopbackAddress(std::string_view host) {
    if (host == "127.0.0.1" || host == "localhost") return asio::ip::address_v4::loopback();
    if (host == "[::1]" || host == "::1") return asio::ip::address_v6::loopback();
    return std::nullopt;
}

// A parsed "ws" address on the loopback interface.
struct SocketAddress {
    tcp::endpoint endpoint;
    std::string host;    // for the Host header, as written
    std::string target;  // path and query
};

std::optional<SocketAddress> socketAddress(std::string_view text) {
    auto url = URL::parse(text);
    if (!url || url->scheme() != "ws") return std::nullopt;
    const std::string host = url->rawHost().value_or("");
    auto address = loopbackAddress(host);
    if (!address) return std::nullopt;
    const int port = url->port().value_or(80);
    if (port < 1 || port > 65535) return std::nullopt;
    SocketAddress socket;
    socket.endpoint = tcp::endpoint(*address, static_cast<unsigned short>(port));
    socket.host = host + ":" + std::to_string(port);
    socket.target = url->rawPath().empty() ? "/" : url->rawPath();
    if (auto query = url->query()) socket.target += "?" + *query;
    return socket;
}

std::string reason(const beast::error_code& error) { return error.message(); }

// The endpoint's socket address; `Failure::noEndpoint()` for a port outside 1 to 65535
// or an address that is not a loopback one.
tcp::endpoint socketEndpoint(const Endpoint& endpoint) {
    if (endpoint.port < 1 || endpoint.port > 65535) throw Failure::noEndpoint();
    beast::error_code error;
    const auto address = asio::ip::make_address(endpoint.address, error);
    if (error || !address.is_loopback()) throw Failure::noEndpoint();
    return tcp::endpoint(address, static_cast<unsigned short>(endpoint.port));
}

// The endpoint as a Host header names it: "127.0.0.1:9222", "[::1]:9222".
std::string hostOf(const tcp::endpoint& endpoint) {
    const std::string address = endpoint.address().to_string();
    return (endpoint.address().is_v6() ? "[" + address + "]" : address) + ":" + std::to_string(endpoint.port());
}

// The WebSocket at the path of a browser-level address, at the endpoint the address was
// learnt from whatever host and port the address names.
SocketAddress atEndpoint(const tcp::endpoint& endpoint, std::string target) {
    SocketAddress address;
    address.endpoint = endpoint;
    address.host = hostOf(endpoint);
    address.target = std::move(target);
    return address;
}

}  // namespace

Failure Failure::protocolError(std::string message) {
    const std::string text = "DevTools error: " + message;
    return Failure(Kind::protocolError, std::move(message), text);
}
Failure Failure::noEndpoint() { return Failure(Kind::noEndpoint, "", "no DevTools endpoint"); }
Failure Failure::timedOut() { return Failure(Kind::timedOut, "", "DevTools did not answer in time"); }

std::optional<std::string> browserSocket(std::string_view versionDocument) {
    const json document = json::parse(versionDocument, nullptr, false);
    if (!document.is_object()) return std::nullopt;
    auto found = document.find("webSocketDebuggerUrl");
    if (found == document.end() || !found->is_string()) return std::nullopt;
    std::string address = found->get<std::string>();
    if (!socketAddress(address)) return std::nullopt;
    return address;
}

struct Session::State {
    asio::io_context io;
    websocket::stream<tcp::socket> ws{io};
    Clock::time_point deadline;
    std::int64_t nextID = 0;
    bool open = false;

    // Starts one asynchronous step with a completion handler and runs it to its end or
    // to `until`; a step cut off there has its socket closed and throws timedOut.
    template <class Start>
    beast::error_code wait(tcp::socket& socket, Clock::time_point until, Start&& start) {
        if (Clock::now() >= until) {
            abandon(socket);
            throw Failure::timedOut();
        }
        std::optional<beast::error_code> result;
        start([&result](const beast::error_code& error, auto&&...) { result = error; });
        io.restart();
        io.run_until(until);
        if (!result) {
            abandon(socket);
            throw Failure::timedOut();
        }
        return *result;
    }

    // Closes the socket and lets the aborted step finish.
    void abandon(tcp::socket& socket) {
        beast::error_code ignored;
        socket.close(ignored);
        io.restart();
        io.run();
        if (&socket == &ws.next_layer()) open = false;
    }

    void connect(tcp::socket& socket, const tcp::endpoint& endpoint) { connect(socket, endpoint, deadline); }

    void connect(tcp::socket& socket, const tcp::endpoint& endpoint, Clock::time_point until) {
        auto error = wait(socket, until, [&](auto handler) { socket.async_connect(endpoint, handler); });
        if (error) throw TransportError(reason(error));
    }

    std::string versionDocument(const tcp::endpoint& endpoint) {
        return document(endpoint, "/json/version", maxVersionDocument);
    }

    std::string document(const tcp::endpoint& endpoint, std::string_view path, std::size_t limit) {
        tcp::socket socket(io);
        connect(socket, endpoint);
        http::request<http::empty_body> request{http::verb::get, std::string(path), 11};
        request.set(http::field::host, hostOf(endpoint));
        request.set(http::field::cache_control, "no-cache");
        auto error = wait(socket, deadline, [&](auto handler) { http::async_write(socket, request, handler); });
        if (error) throw TransportError(reason(error));
        http::response_parser<http::string_body> parser;
        parser.body_limit(limit);
        beast::flat_buffer buffer;
        error = wait(socket, deadline, [&](auto handler) { http::async_read_header(socket, buffer, parser, handler); });
        if (error) throw TransportError(reason(error));
        // The body limit holds for bodies that are chunked or end with the connection; a
        // declared length past it the parser would read all the same.
        if (auto length = parser.content_length(); length && *length > limit)
            throw TransportError("a document of " + std::to_string(*length) + " bytes");
        error = wait(socket, deadline, [&](auto handler) { http::async_read(socket, buffer, parser, handler); });
        if (error) throw TransportError(reason(error));
        beast::error_code ignored;
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
        return parser.get().body();
    }

    void handshake(const SocketAddress& address) {
        connect(ws.next_layer(), address.endpoint);
        ws.read_message_max(maxMessage);
        // No decorator: the handshake carries no Origin header, which browsers refuse.
        auto error = wait(ws.next_layer(), deadline,
                          [&](auto handler) { ws.async_handshake(address.host, address.target, handler); });
        if (error) throw TransportError(reason(error));
        open = true;
    }

    // The handshake begun by `beginHandshake`; its result once the browser has answered.
    std::optional<beast::error_code> handshaken;

    // Connects (by `connectUntil`) and sends the handshake without waiting for the answer:
    // `finishHandshake`, on this thread or another, waits for it.
    void beginHandshake(const SocketAddress& address, Clock::time_point connectUntil) {
        connect(ws.next_layer(), address.endpoint, connectUntil);
        ws.read_message_max(maxMessage);
        ws.async_handshake(address.host, address.target,
                           [this](const beast::error_code& error) { handshaken = error; });
    }

    void finishHandshake() {
        if (!handshaken && Clock::now() < deadline) {
            io.restart();
            io.run_until(deadline);
        }
        if (!handshaken) {
            abandon(ws.next_layer());
            throw Failure::timedOut();
        }
        if (*handshaken) throw TransportError(reason(*handshaken));
        open = true;
    }

    void send(const std::string& text) {
        if (!open) throw TransportError("the connection is closed");
        ws.text(true);
        auto error =
            wait(ws.next_layer(), deadline, [&](auto handler) { ws.async_write(asio::buffer(text), handler); });
        if (error) {
            open = false;
            throw TransportError(reason(error));
        }
    }

    // The next message, text or binary, as its bytes.
    std::string receive() {
        if (!open) throw TransportError("the connection is closed");
        beast::flat_buffer buffer;
        auto error = wait(ws.next_layer(), deadline, [&](auto handler) { ws.async_read(buffer, handler); });
        if (error) {
            open = false;
            throw TransportError(reason(error));
        }
        return beast::buffers_to_string(buffer.data());
    }
};

Session::Session(std::unique_ptr<State> state) : state_(std::move(state)) {}
Session::Session(Session&&) noexcept = default;
Session& Session::operator=(Session&& other) noexcept {
    if (this != &other) {
        close();
        state_ = std::move(other.state_);
    }
    return *this;
}
Session::~Session() { close(); }

Endpoint browserEndpoint(int port, std::int32_t pid) {
    auto socket = PortOwner::heldBy(port, pid);
    if (!socket) throw Failure::noEndpoint();
    return {socket->address, port};
}

std::string readDocument(const Endpoint& endpoint, std::string_view path, std::size_t limit,
                         Clock::time_point deadline) {
    const auto at = socketEndpoint(endpoint);
    Session::State state;
    state.deadline = deadline;
    return state.document(at, path, limit);
}

Session Session::open(const Endpoint& endpoint, Clock::time_point deadline) {
    const auto at = socketEndpoint(endpoint);
    auto state = std::make_unique<State>();
    state->deadline = deadline;
    auto socket = browserSocket(state->versionDocument(at));
    if (!socket) throw Failure::noEndpoint();
    state->handshake(atEndpoint(at, socketAddress(*socket)->target));
    return Session(std::move(state));
}

namespace {

// A browser-level WebSocket path: "/devtools/browser/" and an id of letters, digits and
// dashes.
bool isBrowserPath(std::string_view path) {
    constexpr std::string_view prefix = "/devtools/browser/";
    if (!path.starts_with(prefix) || path.size() == prefix.size() || path.size() > 200) return false;
    return std::all_of(path.begin() + static_cast<std::ptrdiff_t>(prefix.size()), path.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
}

}  // namespace

Session Session::open(const Endpoint& endpoint, const std::string& browserPath, Clock::time_point deadline) {
    const auto at = socketEndpoint(endpoint);
    if (isBrowserPath(browserPath)) {
        auto state = std::make_unique<State>();
        state->deadline = deadline;
        try {
            state->handshake(atEndpoint(at, browserPath));
            return Session(std::move(state));
        } catch (const TransportError&) {
            // A path from an earlier run of the browser: its version document names the current one.
        }
    }
    return open(endpoint, deadline);
}

Session::Opening::Opening(Endpoint endpoint, std::string browserPath, Clock::time_point deadline,
                          std::unique_ptr<State> state)
    : endpoint_(std::move(endpoint)), browserPath_(std::move(browserPath)), deadline_(deadline),
      state_(std::move(state)) {}
Session::Opening::Opening(Opening&&) noexcept = default;
Session::Opening& Session::Opening::operator=(Opening&&) noexcept = default;
Session::Opening::~Opening() = default;

Session::Opening Session::begin(const Endpoint& endpoint, const std::string& browserPath, Clock::time_point deadline) {
    std::unique_ptr<State> state;
    if (isBrowserPath(browserPath)) {
        try {
            const auto at = socketEndpoint(endpoint);
            state = std::make_unique<State>();
            state->deadline = deadline;
            // A browser that does not take the connection at once (its backlog full)
            // holds up the thread that finishes the opening, not this one.
            state->beginHandshake(atEndpoint(at, browserPath), std::min(deadline, Clock::now() + connectAtOnce));
        } catch (const std::exception&) {
            state.reset();  // begun again by `finish`
        }
    }
    return Opening(endpoint, browserPath, deadline, std::move(state));
}

Session Session::Opening::finish() && {
    if (!state_) return Session::open(endpoint_, browserPath_, deadline_);
    try {
        state_->finishHandshake();
        return Session(std::move(state_));
    } catch (const TransportError&) {
        // A path from an earlier run of the browser: its version document names the current one.
    }
    return Session::open(endpoint_, deadline_);
}

std::int64_t Session::lastID() const { return state_ ? state_->nextID : 0; }

std::optional<std::int64_t> integer(const json& value) {
    if (!value.is_number_integer()) return std::nullopt;
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(INT64_MAX)) return std::nullopt;
    return value.get<std::int64_t>();
}

Answer readAnswer(std::string_view frame) {
    if (Json::nesting(frame, maxAnswerNesting) > maxAnswerNesting)
        throw Failure::protocolError("an answer nested too deep");
    json whole = json::parse(frame);
    Answer answer;
    answer.result = json::object();
    if (!whole.is_object()) return answer;
    if (auto id = whole.find("id"); id != whole.end()) answer.id = integer(*id);
    if (auto error = whole.find("error"); error != whole.end() && error->is_object()) {
        auto message = error->find("message");
        answer.error = message != error->end() && message->is_string() ? message->get<std::string>() : error->dump();
    }
    if (auto result = whole.find("result"); result != whole.end() && result->is_object())
        answer.result = std::move(*result);
    return answer;
}

namespace {

// The request's frame.
std::string requestFrame(std::int64_t id, std::string_view method, const json& params) {
    json request = json::object();
    request["id"] = id;
    request["method"] = std::string(method);
    request["params"] = params;
    return request.dump();
}

// An answer's "result" object; throws `Failure::protocolError` for an "error" answer.
json resultOf(Answer&& answer) {
    if (answer.error) throw Failure::protocolError(std::move(*answer.error));
    return std::move(answer.result);
}

// A client's close frame with code 1000 (normal), masked as a client's frames are.
std::array<unsigned char, 8> closeFrame() {
    static thread_local std::mt19937 random{std::random_device{}()};
    const std::uint32_t mask = random();
    std::array<unsigned char, 8> frame{0x88, 0x82};  // final close frame, masked, 2 bytes of payload
    for (int i = 0; i < 4; ++i) frame[2 + i] = static_cast<unsigned char>(mask >> (8 * i));
    frame[6] = static_cast<unsigned char>(websocket::close_code::normal >> 8) ^ frame[2];
    frame[7] = static_cast<unsigned char>(websocket::close_code::normal & 0xFF) ^ frame[3];
    return frame;
}

// How many requests `callEach` has on the way at once.
constexpr std::size_t pipelined = 64;

// While it lasts, what is written to the socket is held back and sent in full segments;
// the rest is sent when it ends.
class Corked {
  public:
    explicit Corked(tcp::socket& socket) : socket_(socket) { set(true); }
    ~Corked() { set(false); }
    Corked(const Corked&) = delete;
    Corked& operator=(const Corked&) = delete;

  private:
    void set(bool on) {
        // Unheld (an error is ignored), the writes only leave one by one.
        const int value = on ? 1 : 0;
        (void)::setsockopt(socket_.native_handle(), IPPROTO_TCP, TCP_CORK, &value, sizeof value);
    }
    tcp::socket& socket_;
};

}  // namespace

json Session::call(std::string_view method, const json& params) {
    if (!state_) throw TransportError("the connection is closed");
    State& state = *state_;
    if (Clock::now() >= state.deadline) throw Failure::timedOut();
    const std::int64_t id = ++state.nextID;
    state.send(requestFrame(id, method, params));
    for (;;) {
        Answer answer = readAnswer(state.receive());
        if (answer.id == id) return resultOf(std::move(answer));
    }
}

std::vector<std::optional<json>> Session::callEach(std::string_view method, const std::vector<json>& params) {
    if (!state_) throw TransportError("the connection is closed");
    State& state = *state_;
    std::vector<std::optional<json>> results(params.size());
    for (std::size_t from = 0; from < params.size(); from += pipelined) {
        if (Clock::now() >= state.deadline) throw Failure::timedOut();
        const std::size_t count = std::min(pipelined, params.size() - from);
        const std::int64_t first = state.nextID + 1;
        {
            // The requests leave together: unheld, each small write after the first would
            // wait for the browser to acknowledge the one before, and each that leaves on
            // its own wakes the browser once more.
            const Corked corked(state.ws.next_layer());
            for (std::size_t i = 0; i < count; ++i) state.send(requestFrame(++state.nextID, method, params[from + i]));
        }
        std::vector<bool> answered(count, false);
        for (std::size_t waiting = count; waiting > 0;) {
            Answer answer = readAnswer(state.receive());
            const auto id = answer.id;
            if (!id || *id < first || *id > state.nextID) continue;
            const auto at = static_cast<std::size_t>(*id - first);
            if (answered[at]) continue;
            answered[at] = true;
            --waiting;
            // Answered with an error: nothing for this request.
            if (!answer.error) results[from + at] = std::move(answer.result);
        }
    }
    return results;
}

void Session::close() noexcept {
    if (!state_) return;
    State& state = *state_;
    tcp::socket& socket = state.ws.next_layer();
    try {
        if (state.open) {
            state.open = false;
            const auto until = std::min(state.deadline, Clock::now() + closeWait);
            // The browser's own close frame is not waited for: every answer this end
            // wants has come, and the browser ends the conversation on the frame alone.
            const auto frame = closeFrame();
            state.wait(socket, until, [&](auto handler) { asio::async_write(socket, asio::buffer(frame), handler); });
            beast::error_code ignored;
            socket.shutdown(tcp::socket::shutdown_both, ignored);
        }
    } catch (...) {
        // The conversation is over either way.
    }
    beast::error_code ignored;
    socket.close(ignored);
}

}  // namespace qg::CDP
