#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qgtest {

// A socket of this process (not of the programs it starts) listening on a loopback port
// the system chose, for the value's lifetime; `port` is 0 when it could not be had.
class LoopbackListener {
  public:
    LoopbackListener() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (sock_ >= 0 && bind(sock_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            listen(sock_, 1) == 0 && getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~LoopbackListener() {
        if (sock_ >= 0) close(sock_);
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int port() const { return port_; }

  private:
    int sock_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int port_ = 0;
};

// A loopback port nobody listens on now (one just let go), for a program that must be
// given a fixed port.
inline int unusedLoopbackPort() { return LoopbackListener().port(); }

}  // namespace qgtest
