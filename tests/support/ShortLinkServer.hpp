/*
 * Runs a Python script on loopback as short-link services and points the expander at it. The
 * constructor writes the routes to a temporary folder, starts the script with the paths of that
 * file and of a request log, and reads the port it prints. `configuration()` maps the listed hosts
 * to that port, and `requests()` reads the log back.
 */
#pragma once

#include "LinkPrep/HTTPShortLinkExpander.hpp"
#include "LinkPrep/ShortLinks.hpp"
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

// The loopback server of tests/fixtures/LinkPrep/short_link_server.py, playing the
// short-link services named in its routes.
class ShortLinkServer {
  public:
    explicit ShortLinkServer(const nlohmann::json& routes) : folder_("qg-shortlinks") {
        folder_.write("routes.json", routes.dump());
        server_ = std::make_unique<PythonServer>("LinkPrep/short_link_server.py",
                                                 std::vector<std::string>{folder_ / "routes.json", log()});
        // Blocks until the script prints its port; output that ends first, or is no number, makes
        // the constructor throw.
        if (fscanf(server_->output(), "%d", &port_) != 1) throw std::runtime_error("no port");
    }

    int port() const { return port_; }
    std::string base(const std::string& host) const { return "http://" + host + ":" + std::to_string(port_); }
    // Every listed host reached at this server.
    qg::HTTPShortLinkExpander::Configuration configuration() const {
        qg::HTTPShortLinkExpander::Configuration c;
        for (const auto& host : qg::ShortLinks::hosts())
            c.resolve.push_back(host + ":" + std::to_string(port_) + ":127.0.0.1");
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
    // Declared before `server_`, so destroyed after it: the script has ended before its folder
    // goes.
    TempDir folder_;
    std::unique_ptr<PythonServer> server_;
    int port_ = 0;
};

}  // namespace qgtest
