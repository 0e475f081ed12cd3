#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace qg {

// Which local process accepts connections on a loopback TCP port. A port named by a
// stale "DevToolsActivePort" file may now belong to another program; comparing the
// owner with the browser's process identifier tells the two apart.
namespace PortOwner {

// The process holding a listening socket on the port on the loopback interface (or on
// every interface); `likely` is looked at first. Nothing when there is no such socket
// or its process cannot be seen.
std::optional<std::int32_t> listener(int port, std::optional<std::int32_t> likely = std::nullopt);

// The users owning the listening sockets on the port that the loopback interface reaches,
// one per socket (none when nothing listens), as the kernel's socket diagnostics report
// them: no process is looked at. Nothing when the kernel does not answer.
std::optional<std::vector<std::uint32_t>> listenerUsers(int port);

}  // namespace PortOwner
}  // namespace qg
