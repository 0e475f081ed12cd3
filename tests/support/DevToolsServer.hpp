#pragma once

// A tiny DevTools endpoint on the loopback interface: it answers "/json/version" and
// plays a script on each WebSocket conversation at its browser path, one connection at a
// time.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <sys/socket.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qgtest {

// Where a server listens: a loopback address, and a port (0: one the system picks).
struct ListenAt {
    std::string address = "127.0.0.1";
    int port = 0;
};

class DevToolsServer {
  public:
    // One frame sent back.
    struct Frame {
        std::string payload;
        bool binary = false;
    };
    // The frames answering one request, in order; none leaves it unanswered.
    using Script = std::function<std::vector<Frame>(const nlohmann::json& request)>;
    // One request received, with the number of its conversation (from 1).
    struct Received {
        int session = 0;
        nlohmann::json request;
    };

    // Answers every request with an empty result.
    static Script answeringAll() {
        return [](const nlohmann::json& request) {
            return std::vector<Frame>{
                {nlohmann::json{{"id", request["id"]}, {"result", nlohmann::json::object()}}.dump()}};
        };
    }

    using At = ListenAt;

    // `versionDocument` replaces the one naming this server's WebSocket (which names
    // 127.0.0.1 whatever the address, as a browser asked with that Host header does).
    explicit DevToolsServer(Script script, std::optional<std::string> versionDocument = std::nullopt, At at = {})
        : script_(std::move(script)), version_(std::move(versionDocument)) {
        namespace asio = boost::asio;
        const auto address = asio::ip::make_address(at.address);
        acceptor_.open(address.is_v6() ? asio::ip::tcp::v6() : asio::ip::tcp::v4());
        // On ::1 only, beside whatever holds 127.0.0.1 at the same port.
        if (address.is_v6()) acceptor_.set_option(asio::ip::v6_only(true));
        acceptor_.bind({address, static_cast<unsigned short>(at.port)});
        acceptor_.listen();
        port_ = acceptor_.local_endpoint().port();
        thread_ = std::thread([this] { serve(); });
    }

    ~DevToolsServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            if (connection_ >= 0) ::shutdown(connection_, SHUT_RDWR);
        }
        ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
        thread_.join();
    }
    DevToolsServer(const DevToolsServer&) = delete;
    DevToolsServer& operator=(const DevToolsServer&) = delete;

    int port() const { return port_; }
    static constexpr const char* socketPath = "/devtools/browser/fake";
    std::string socketURL() const { return "ws://127.0.0.1:" + std::to_string(port_) + socketPath; }
    // The path of every HTTP request, the version document's and the WebSocket upgrades', in order.
    std::vector<std::string> paths() const {
        std::lock_guard lock(mutex_);
        return paths_;
    }

    std::vector<Received> received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }
    // Whether a WebSocket upgrade request carried an Origin header.
    bool sawOrigin() const {
        std::lock_guard lock(mutex_);
        return sawOrigin_;
    }
    // Whether a conversation ended with a close frame of code 1000.
    bool sawNormalClose() const {
        std::lock_guard lock(mutex_);
        return sawNormalClose_;
    }
    // Whether every conversation begun has ended: whatever its client sent has been read.
    bool conversationsEnded() const {
        std::lock_guard lock(mutex_);
        return ended_ == sessions_;
    }

  private:
    void serve() {
        namespace beast = boost::beast;
        namespace http = beast::http;
        namespace websocket = beast::websocket;
        for (;;) {
            boost::system::error_code error;
            boost::asio::ip::tcp::socket socket(io_);
            acceptor_.accept(socket, error);
            if (error) return;
            {
                std::lock_guard lock(mutex_);
                if (stopping_) return;
                connection_ = socket.native_handle();
            }
            beast::flat_buffer buffer;
            http::request<http::string_body> request;
            http::read(socket, buffer, request, error);
            if (!error) {
                std::lock_guard lock(mutex_);
                paths_.emplace_back(request.target());
            }
            if (!error && websocket::is_upgrade(request) && request.target() != socketPath) {
                // As a browser does, no conversation at any other path.
                http::response<http::string_body> response{http::status::not_found, request.version()};
                response.prepare_payload();
                http::write(socket, response, error);
                socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, error);
            } else if (!error && websocket::is_upgrade(request)) {
                int session = 0;
                {
                    std::lock_guard lock(mutex_);
                    session = ++sessions_;
                    if (request.find(http::field::origin) != request.end()) sawOrigin_ = true;
                }
                websocket::stream<boost::asio::ip::tcp::socket> ws(std::move(socket));
                ws.accept(request, error);
                converse(ws, session);
                std::lock_guard lock(mutex_);
                ++ended_;
            } else if (!error) {
                http::response<http::string_body> response{http::status::ok, request.version()};
                response.set(http::field::content_type, "application/json");
                response.body() = version_.value_or(nlohmann::json{{"webSocketDebuggerUrl", socketURL()}}.dump());
                response.prepare_payload();
                http::write(socket, response, error);
                socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, error);
            }
            std::lock_guard lock(mutex_);
            connection_ = -1;
        }
    }

    template <class Stream>
    void converse(Stream& ws, int session) {
        namespace beast = boost::beast;
        for (;;) {
            beast::flat_buffer message;
            boost::system::error_code error;
            ws.read(message, error);
            if (error) {
                std::lock_guard lock(mutex_);
                // The client may close its end right after its close frame, so this
                // end's answering frame can fail: the frame's code is what counts.
                if (ws.reason().code == beast::websocket::close_code::normal) sawNormalClose_ = true;
                return;
            }
            auto request = nlohmann::json::parse(beast::buffers_to_string(message.data()), nullptr, false);
            {
                std::lock_guard lock(mutex_);
                received_.push_back({session, request});
            }
            for (const auto& frame : script_(request)) {
                ws.binary(frame.binary);
                ws.write(boost::asio::buffer(frame.payload), error);
                if (error) return;
            }
        }
    }

    Script script_;
    std::optional<std::string> version_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_{io_};
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    bool stopping_ = false;
    int connection_ = -1;
    int sessions_ = 0;
    int ended_ = 0;
    bool sawOrigin_ = false;
    bool sawNormalClose_ = false;
    std::vector<Received> received_;
    std::vector<std::string> paths_;
};

}  // namespace qgtest
