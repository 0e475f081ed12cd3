#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qg {

// Which local process accepts connections on a loopback TCP port. A port named by a
// stale "DevToolsActivePort" file may now belong to another program; comparing the
// owner with the browser's process identifier tells the two apart.
namespace PortOwner {

// A listening socket on a port that the loopback interface reaches. Two sockets may
// share a port where they listen on different addresses (one on 127.0.0.1, another on
// ::1), so a client reaches the one it means only at that socket's own address.
struct Socket {
    // Where a client on this machine connects to reach this very socket: its own address
    // when that is a loopback one ("127.0.0.1", "::1"), else (it listens on every address)
    // the loopback address of its family.
    std::string address;
    std::uint32_t user = 0;

    bool operator==(const Socket&) const = default;
};

// The process holding a listening socket on the port on the loopback interface (or on
// every interface), and that socket; `likely` is looked at first. Nothing when there is
// no such socket or its process cannot be seen.
struct Holder {
    std::int32_t pid = 0;
    Socket socket;

    bool operator==(const Holder&) const = default;
};
std::optional<Holder> holder(int port, std::optional<std::int32_t> likely = std::nullopt);

// The process of `holder`.
std::optional<std::int32_t> listener(int port, std::optional<std::int32_t> likely = std::nullopt);

// The socket listening on the port that the process itself holds; nothing when it holds
// none (another process's socket, or nothing, listens there) or it cannot be seen.
std::optional<Socket> heldBy(int port, std::int32_t pid);

// The listening sockets on the port that the loopback interface reaches (none when
// nothing listens), as the kernel's socket diagnostics report them: no process is looked
// at. Nothing when the kernel does not answer.
std::optional<std::vector<Socket>> listeners(int port);

// The users owning `listeners`, one per socket.
std::optional<std::vector<std::uint32_t>> listenerUsers(int port);

}  // namespace PortOwner
}  // namespace qg
