#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The DevTools protocol client's lowest layer: the browser's WebSocket endpoint read from
// its version document on the loopback interface, one WebSocket conversation with
// numbered requests, and the deadline that every wait of an operation ends at.
namespace qg::CDP {

using Clock = std::chrono::steady_clock;

// A failure of the DevTools client; what() is its text.
class Failure : public std::runtime_error {
  public:
    enum class Kind { protocolError, noEndpoint, timedOut };

    // "DevTools error: " and the browser's message.
    static Failure protocolError(std::string message);
    // "no DevTools endpoint"
    static Failure noEndpoint();
    // "DevTools did not answer in time"
    static Failure timedOut();

    Kind kind() const { return kind_; }
    // The browser's message of a protocol error; empty otherwise.
    const std::string& message() const { return message_; }

    bool operator==(const Failure& other) const { return kind_ == other.kind_ && message_ == other.message_; }

  private:
    Failure(Kind kind, std::string message, const std::string& text)
        : std::runtime_error(text), kind_(kind), message_(std::move(message)) {}
    Kind kind_;
    std::string message_;
};

// The connection to the browser could not be made, or broke: refused, reset, closed, a
// handshake the browser declined. what() is "DevTools connection failed: " and the reason.
class TransportError : public std::runtime_error {
  public:
    explicit TransportError(const std::string& reason) : std::runtime_error("DevTools connection failed: " + reason) {}
};

// Where a browser's DevTools listen: a loopback address and a port. Two programs may
// listen on one port at different loopback addresses (127.0.0.1 and ::1): a session
// talks to the address it is given and no other.
struct Endpoint {
    std::string address = "127.0.0.1";  // "127.0.0.1", "::1" or another loopback address
    int port = 0;

    bool operator==(const Endpoint&) const = default;
};

// Where the browser process itself listens on the port: the address of the listening
// socket it holds. Throws `Failure::noEndpoint()` when it holds none there (the port is
// another program's, nothing listens, or the process cannot be seen): what is asked and
// sent over DevTools never reaches another program.
Endpoint browserEndpoint(int port, std::int32_t pid);

// The browser-level WebSocket address of a version document: its "webSocketDebuggerUrl"
// when that is a "ws" address on the loopback interface ("127.0.0.1", "localhost",
// "[::1]"); nothing for anything else, also for bytes that are not JSON.
std::optional<std::string> browserSocket(std::string_view versionDocument);

// A JSON integer inside the signed 64-bit range; nothing for any other value, a number
// past that range among them (it is not read as a wrapped negative).
std::optional<std::int64_t> integer(const nlohmann::json& value);

// The most levels of arrays and objects a frame from the browser may nest: its answers
// nest a handful.
inline constexpr std::size_t maxAnswerNesting = 100;

// What one frame from the browser says.
struct Answer {
    std::optional<std::int64_t> id;    // the request answered; none for an event
    nlohmann::json result;             // its "result" object; an empty object when it has none
    std::optional<std::string> error;  // the message of its "error" object, when it has one
};
// Reads a frame. Throws the JSON parser's error for a frame that is not JSON, and
// `Failure::protocolError` for one nested deeper than `maxAnswerNesting`.
Answer readAnswer(std::string_view frame);

// One conversation with one browser over its browser-level WebSocket. Requests go one
// at a time; every wait (connecting, the version document, the handshake, each send and
// receive) ends at the deadline given to `open`, and a wait cut off by it throws
// `Failure::timedOut()`. The conversation is closed normally (code 1000) by `close` or
// at destruction. Move-only; used by one thread at a time.
class Session {
    struct State;

  public:
    // Reads "/json/version" (at most `maxVersionDocument` bytes, any HTTP status) from the
    // endpoint and opens the WebSocket at the path it names, at the same endpoint. Throws
    // `Failure::noEndpoint()` for a port outside 1 to 65535, an address that is not a
    // loopback one, or a document without a loopback "ws" address, `TransportError` when
    // the connection fails or the document is longer, `Failure::timedOut()` at the deadline.
    static Session open(const Endpoint& endpoint, Clock::time_point deadline);
    // The same, first trying the browser-level WebSocket path the browser wrote down
    // beside its port ("/devtools/browser/" and its id) at the endpoint, without the
    // version document; a path of any other form, or one the browser declines, leaves the
    // version document to name the path.
    static Session open(const Endpoint& endpoint, const std::string& browserPath, Clock::time_point deadline);

    // An opening begun on one thread and finished on another, with what `open(port,
    // browserPath, deadline)` gives.
    class Opening {
      public:
        Opening(Opening&&) noexcept;
        Opening& operator=(Opening&&) noexcept;
        ~Opening();
        // Waits for the browser's answer to the handshake (or opens the session as
        // `open` does when nothing could be begun). Throws as `open` does.
        Session finish() &&;

      private:
        friend class Session;
        Opening(Endpoint endpoint, std::string browserPath, Clock::time_point deadline, std::unique_ptr<State> state);
        Endpoint endpoint_;
        std::string browserPath_;
        Clock::time_point deadline_;
        std::unique_ptr<State> state_;  // a handshake on the way; none when nothing was begun
    };
    // Connects to the endpoint and sends the handshake for the browser path at once, so
    // that the browser answers while the thread that is to finish the opening starts;
    // waits for nothing else. Never throws: what fails here is done again by `finish`, as
    // `open` does it.
    static Opening begin(const Endpoint& endpoint, const std::string& browserPath, Clock::time_point deadline);

    Session(Session&&) noexcept;
    Session& operator=(Session&&) noexcept;
    ~Session();

    // Sends {"id", "method", "params"} as one text frame with the next id (the first is
    // 1) and waits for the answer with that id, skipping events and other answers. Returns
    // its "result" object (an empty object when it has none); throws
    // `Failure::protocolError` for an "error" object, the JSON parser's error for a frame
    // that is not JSON, `TransportError` or `Failure::timedOut()`.
    nlohmann::json call(std::string_view method, const nlohmann::json& params = nlohmann::json::object());

    // The same request with each of the parameters, sent without waiting for the answers
    // in between (a few dozen at a time): the answers in the order of the parameters,
    // each its "result" object, or nothing where the browser answered with an error.
    // Throws as `call` does for everything else.
    std::vector<std::optional<nlohmann::json>> callEach(std::string_view method,
                                                        const std::vector<nlohmann::json>& params);

    // The id of the last request sent; 0 before the first.
    std::int64_t lastID() const;
    // Ends the conversation: sends a close frame with code 1000 and closes the connection
    // without waiting for the browser's answering frame; never throws.
    void close() noexcept;

  private:
    friend std::string readDocument(const Endpoint&, std::string_view, std::size_t, Clock::time_point);
    explicit Session(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The most bytes of a version document read; a longer one is refused.
inline constexpr std::size_t maxVersionDocument = 1024 * 1024;

// The document at the path of the endpoint's HTTP server ("/json/list"), at most `limit`
// bytes, any HTTP status; throws as `Session::open` does for the version document.
std::string readDocument(const Endpoint& endpoint, std::string_view path, std::size_t limit,
                         Clock::time_point deadline);

// The deadline of an operation given `limit` from now.
inline Clock::time_point deadlineAfter(std::chrono::milliseconds limit) { return Clock::now() + limit; }

}  // namespace qg::CDP
