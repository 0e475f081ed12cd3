#pragma once

#include "support/Files.hpp"
#include "support/PythonServer.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qgtest {

// The loopback report-capture server (Reports/capture_server.py), answering every POST
// with one status (0: never answering) and keeping each request as a JSON line.
struct CaptureServer {
    TempDir folder{"qg-capture"};
    std::unique_ptr<PythonServer> server;
    int port = 0;

    explicit CaptureServer(int status) {
        server = std::make_unique<PythonServer>(
            "Reports/capture_server.py", std::vector<std::string>{std::to_string(status), folder / "capture.jsonl"});
        if (std::fscanf(server->output(), "%d", &port) != 1) throw std::runtime_error("no port");
    }
    // A report address of this server with the given key and project.
    std::string dsn(const std::string& key, const std::string& project) const {
        return "http://" + key + "@127.0.0.1:" + std::to_string(port) + "/" + project;
    }
    std::string captured() const { return readFile(folder / "capture.jsonl"); }
    std::vector<nlohmann::json> requests() const {
        std::vector<nlohmann::json> out;
        std::ifstream in(folder / "capture.jsonl");
        for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
        return out;
    }
};

}  // namespace qgtest
