#pragma once

#include "LinkPrep/ShortLinks.hpp"
#include "LinkPrep/URLSessionShortLinkExpander.hpp"
#include "support/Files.hpp"

#include <nlohmann/json.hpp>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace qgtest {

// The loopback server of tests/fixtures/LinkPrep/short_link_server.py, playing the
// short-link services named in its routes.
class ShortLinkServer {
  public:
    explicit ShortLinkServer(const nlohmann::json& routes) {
        folder_.write("routes.json", routes.dump());
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string script = std::string(QG_FIXTURES) + "/LinkPrep/short_link_server.py";
        std::string routesPath = folder_ / "routes.json", logPath = log();
        // The system's interpreter when there is one: wrappers around "python3" can take a second to start.
        std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
        char* argv[] = {python.data(), script.data(), routesPath.data(), logPath.data(), nullptr};
        if (posix_spawnp(&pid_, python.c_str(), &actions, nullptr, argv, environ) != 0)
            throw std::runtime_error("spawn");
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        FILE* stream = fdopen(out[0], "r");
        if (fscanf(stream, "%d", &port_) != 1) throw std::runtime_error("no port");
        fclose(stream);
    }
    ~ShortLinkServer() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }

    int port() const { return port_; }
    std::string base(const std::string& host) const { return "http://" + host + ":" + std::to_string(port_); }
    // Every listed host reached at this server.
    qg::URLSessionShortLinkExpander::Configuration configuration() const {
        qg::URLSessionShortLinkExpander::Configuration c;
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
    TempDir folder_{"qg-shortlinks"};
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace qgtest
