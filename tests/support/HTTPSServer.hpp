#pragma once

#include "Support/HTTPGet.hpp"
#include "support/Files.hpp"
#include "support/PythonServer.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qgtest {

// The loopback HTTPS server of tests/fixtures/SiteInfo/https_server.py: answers the
// routes ("host/path" -> status and body or file) under a certificate of its own,
// and logs every request.
class HTTPSServer {
  public:
    explicit HTTPSServer(const nlohmann::json& routes) : folder_("qg-https") {
        folder_.write("routes.json", routes.dump());
        server_ = std::make_unique<PythonServer>(
            "SiteInfo/https_server.py", std::vector<std::string>{folder_ / "routes.json", log(), folder_.path});
        char cert[4096] = {};
        if (fscanf(server_->output(), "%d %4095s", &port_, cert) != 2) throw std::runtime_error("no port");
        cert_ = cert;
        for (const auto& [key, value] : routes.items()) hosts_.push_back(key.substr(0, key.find('/')));
    }
    HTTPSServer(const HTTPSServer&) = delete;
    HTTPSServer& operator=(const HTTPSServer&) = delete;

    int port() const { return port_; }
    // "https://host:port"
    std::string base(const std::string& host) const { return "https://" + host + ":" + std::to_string(port_); }
    // Every host of the routes reached at this server, its certificate trusted.
    qg::HTTPGet::Configuration configuration() const {
        qg::HTTPGet::Configuration c;
        for (const auto& host : hosts_) c.resolve.push_back(host + ":" + std::to_string(port_) + ":127.0.0.1");
        c.caFile = cert_;
        c.allowLocalAddresses = true;
        return c;
    }
    std::string log() const { return folder_ / "requests.log"; }
    std::vector<std::string> requests() const {
        std::ifstream in(log());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

  private:
    TempDir folder_;
    std::unique_ptr<PythonServer> server_;
    int port_ = 0;
    std::string cert_;
    std::vector<std::string> hosts_;
};

}  // namespace qgtest
