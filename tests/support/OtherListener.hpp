#pragma once

#include "support/Files.hpp"
#include "support/PythonServer.hpp"

#include <cstdio>
#include <filesystem>
#include <string>

namespace qgtest {

// Another program on the machine, listening on 127.0.0.1 at a port the system picks; it
// notes every connection it takes (tests/fixtures/OpenTabs/holds-loopback-port.py).
class OtherListener {
  public:
    OtherListener() {
        if (std::fscanf(server_.output(), "%d", &port_) != 1) port_ = 0;
    }

    int port() const { return port_; }  // 0 when the program did not start
    pid_t pid() const { return server_.pid(); }
    bool connected() const { return std::filesystem::exists(log_); }
    // What the clients sent first, one connection a line.
    std::string connections() const { return connected() ? readFile(log_) : std::string(); }

  private:
    TempDir folder_{"qg-other"};
    std::filesystem::path log_ = folder_ / "connections";
    PythonServer server_{"OpenTabs/holds-loopback-port.py", {log_.string()}};
    int port_ = 0;
};

}  // namespace qgtest
