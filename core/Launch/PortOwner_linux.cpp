#include "Launch/PortOwner.hpp"

#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace qg::PortOwner {

namespace {

constexpr const char* listenState = "0A";

std::optional<std::uint32_t> hexWord(const std::string& text) {
    if (text.empty() || text.size() > 8) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        int digit = (c >= '0' && c <= '9')   ? c - '0'
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                             : -1;
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

// The address as the kernel printed it: 32-bit words in the machine's order, each
// holding bytes in network order.
std::optional<std::array<unsigned char, 16>> addressBytes(const std::string& hex) {
    if (hex.size() != 8 && hex.size() != 32) return std::nullopt;
    std::array<unsigned char, 16> bytes{};
    for (size_t w = 0; w * 8 < hex.size(); ++w) {
        auto word = hexWord(hex.substr(w * 8, 8));
        if (!word) return std::nullopt;
        std::memcpy(bytes.data() + w * 4, &*word, 4);
    }
    return bytes;
}

bool reachableFromLoopback(const std::array<unsigned char, 16>& b, bool ipv6) {
    if (!ipv6) return b[0] == 127 || (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0);
    bool zeroTo9 = true;
    for (int i = 0; i < 10; ++i) zeroTo9 = zeroTo9 && b[i] == 0;
    if (!zeroTo9) return false;
    if (b[10] == 0xff && b[11] == 0xff) return b[12] == 127 || (b[12] == 0 && b[13] == 0 && b[14] == 0 && b[15] == 0);
    bool zeroTo14 = b[10] == 0 && b[11] == 0 && b[12] == 0 && b[13] == 0 && b[14] == 0;
    return zeroTo14 && (b[15] == 0 || b[15] == 1);
}

// A listening socket as the kernel lists it.
struct Listening {
    std::uint32_t inode = 0;
    std::uint32_t uid = 0;
    bool ipv6 = false;
    std::array<unsigned char, 16> address{};
};

// The address that reaches the socket from this machine; see `Socket::address`.
std::string connectAddress(const Listening& socket) {
    const auto& b = socket.address;
    auto dotted = [](const unsigned char* v4) {
        if (v4[0] == 0 && v4[1] == 0 && v4[2] == 0 && v4[3] == 0) return std::string("127.0.0.1");
        return std::to_string(v4[0]) + "." + std::to_string(v4[1]) + "." + std::to_string(v4[2]) + "." +
               std::to_string(v4[3]);
    };
    if (!socket.ipv6) return dotted(b.data());
    if (b[10] == 0xff && b[11] == 0xff) return dotted(b.data() + 12);  // an IPv4 address in IPv6 form
    return "::1";                                                      // ::1 itself, or every address
}

Socket socketOf(const Listening& listening) { return {connectAddress(listening), listening.uid}; }

void collectFromTable(const char* table, bool ipv6, int port, std::vector<Listening>& sockets) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
            continue;
        if (state != listenState) continue;
        auto colon = local.find(':');
        if (colon == std::string::npos) continue;
        auto localPort = hexWord(local.substr(colon + 1));
        auto address = addressBytes(local.substr(0, colon));
        if (!localPort || !address || static_cast<int>(*localPort) != port) continue;
        char* end = nullptr;
        const unsigned long number = std::strtoul(inode.c_str(), &end, 10);
        const unsigned long user = std::strtoul(uid.c_str(), nullptr, 10);
        if (*end != '\0' || number == 0 || number > UINT32_MAX || !reachableFromLoopback(*address, ipv6)) continue;
        sockets.push_back({static_cast<std::uint32_t>(number), static_cast<std::uint32_t>(user), ipv6, *address});
    }
}

// The listening TCP sockets of one address family as the kernel's socket diagnostics
// report them: only the table of listening sockets is walked, where /proc/net/tcp walks
// every connection of the machine. False when the kernel does not answer.
bool collectListeners(std::uint8_t family, int port, std::vector<Listening>& sockets) {
    const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return false;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = family;
    message.request.sdiag_protocol = IPPROTO_TCP;
    constexpr unsigned listening = 10;  // TCP_LISTEN
    message.request.idiag_states = 1U << listening;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    bool done = false;
    if (sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
        static_cast<ssize_t>(sizeof message)) {
        alignas(nlmsghdr) char buffer[16384];
        bool failed = false;
        while (!done && !failed) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                failed = true;
                break;
            }
            auto length = static_cast<unsigned>(n);
            for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, length);
                 header = NLMSG_NEXT(header, length)) {
                if (header->nlmsg_type == NLMSG_DONE) {
                    done = true;
                    break;
                }
                if (header->nlmsg_type == NLMSG_ERROR) {
                    failed = true;
                    break;
                }
                if (header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
                const auto* socketInfo = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
                if (ntohs(socketInfo->id.idiag_sport) != port) continue;
                Listening found;
                found.inode = socketInfo->idiag_inode;
                found.uid = socketInfo->idiag_uid;
                found.ipv6 = family == AF_INET6;
                std::memcpy(found.address.data(), socketInfo->id.idiag_src, family == AF_INET ? 4 : 16);
                if (reachableFromLoopback(found.address, found.ipv6)) sockets.push_back(found);
            }
        }
    }
    close(fd);
    return done;
}

// The listening sockets on the port reachable from the loopback interface, of both
// address families; nothing when the kernel does not answer.
std::optional<std::vector<Listening>> loopbackListeners(int port) {
    std::vector<Listening> sockets;
    if (!collectListeners(AF_INET, port, sockets) || !collectListeners(AF_INET6, port, sockets)) return std::nullopt;
    return sockets;
}

// The same, read from the tables of every connection when the diagnostics do not answer.
std::vector<Listening> anyLoopbackListeners(int port) {
    if (auto listening = loopbackListeners(port)) return std::move(*listening);
    std::vector<Listening> sockets;
    collectFromTable("/proc/net/tcp", false, port, sockets);
    collectFromTable("/proc/net/tcp6", true, port, sockets);
    return sockets;
}

// The first of the sockets (in their order) that the process holds.
std::optional<Listening> heldSocket(std::int32_t pid, const std::vector<Listening>& sockets) {
    std::map<std::string, std::size_t> links;
    for (std::size_t i = 0; i < sockets.size(); ++i)
        if (sockets[i].inode != 0) links.emplace("socket:[" + std::to_string(sockets[i].inode) + "]", i);
    if (links.empty()) return std::nullopt;
    std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(folder.c_str());
    if (!dir) return std::nullopt;
    std::optional<std::size_t> first;
    char target[64];
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::string link = folder + "/" + entry->d_name;
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        auto found = links.find(target);
        if (found != links.end() && (!first || found->second < *first)) first = found->second;
        if (first == 0) break;
    }
    closedir(dir);
    if (!first) return std::nullopt;
    return sockets[*first];
}

}  // namespace

std::optional<std::vector<Socket>> listeners(int port) {
    if (port < 1 || port > 65535) return std::nullopt;
    auto listening = loopbackListeners(port);
    if (!listening) return std::nullopt;
    std::vector<Socket> sockets;
    for (const auto& socket : *listening) sockets.push_back(socketOf(socket));
    return sockets;
}

std::optional<std::vector<std::uint32_t>> listenerUsers(int port) {
    auto sockets = listeners(port);
    if (!sockets) return std::nullopt;
    std::vector<std::uint32_t> users;
    for (const auto& socket : *sockets) users.push_back(socket.user);
    return users;
}

std::optional<Socket> heldBy(int port, std::int32_t pid) {
    if (port < 1 || port > 65535 || pid <= 0) return std::nullopt;
    auto held = heldSocket(pid, anyLoopbackListeners(port));
    if (!held) return std::nullopt;
    return socketOf(*held);
}

std::optional<Holder> holder(int port, std::optional<std::int32_t> likely) {
    if (port < 1 || port > 65535) return std::nullopt;
    const auto sockets = anyLoopbackListeners(port);
    if (sockets.empty()) return std::nullopt;
    if (likely && *likely > 0)
        if (auto held = heldSocket(*likely, sockets)) return Holder{*likely, socketOf(*held)};

    DIR* proc = opendir("/proc");
    if (!proc) return std::nullopt;
    std::optional<Holder> found;
    while (!found) {
        dirent* entry = readdir(proc);
        if (!entry) break;
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0 || pid > INT32_MAX) continue;
        if (likely && pid == *likely) continue;
        if (auto held = heldSocket(static_cast<std::int32_t>(pid), sockets))
            found = Holder{static_cast<std::int32_t>(pid), socketOf(*held)};
    }
    closedir(proc);
    return found;
}

std::optional<std::int32_t> listener(int port, std::optional<std::int32_t> likely) {
    auto found = holder(port, likely);
    if (!found) return std::nullopt;
    return found->pid;
}

}  // namespace qg::PortOwner
