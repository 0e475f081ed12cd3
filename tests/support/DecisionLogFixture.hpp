#pragma once

// A decision log in a temporary data folder under a clock the test sets, and what the
// tests of the log and of its units read back from its files.

#include "Log/DecisionLog.hpp"
#include "Support/AtomicFile.hpp"
#include "support/Files.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace qgtest {

using namespace qg;

inline const Timestamp t0 = Time::fromReferenceSeconds(800000000.0);

class DecisionLogFixture : public ::testing::Test {
  protected:
    void SetUp() override { file = root / "data" / "log.json"; }

    DecisionLog open(long long days = 30, bool keepHistory = true) {
        return DecisionLog(file, days, keepHistory, [this] { return now; });
    }
    LinkRequest link(const std::string& url, Timestamp at) { return {*URL::parse(url), {}, {}, at}; }
    std::string contents() const { return AtomicFile::read(file).value_or("<missing>"); }
    // The file once the log's writer has caught up.
    std::string contents(const DecisionLog& log) const {
        log.flush();
        return contents();
    }
    void put(const std::string& text) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    static std::vector<std::string> urls(const std::vector<LogEntry>& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.url.absoluteString());
        return out;
    }

    // The links of the openings the note still holds: those noted, less those a later line settles.
    static std::vector<std::string> notedLinks(const std::filesystem::path& note) {
        std::vector<std::pair<std::string, std::string>> noted;
        std::istringstream lines(AtomicFile::read(note).value_or(""));
        for (std::string line; std::getline(lines, line);) {
            auto j = nlohmann::json::parse(line);
            if (j.contains("settled"))
                std::erase_if(noted, [&](const auto& n) { return n.first == j["settled"]; });
            else if (j.contains("url"))
                noted.emplace_back(j["id"], j["url"]);
        }
        std::vector<std::string> out;
        for (const auto& n : noted) out.push_back(n.second);
        return out;
    }

    // A folder with something in it at the note's place that cannot be set aside (every
    // name it would go to is taken): nothing can be written there, as on a read-only disk.
    static void blockNote(const std::filesystem::path& note) {
        std::filesystem::create_directories(note / "blocked");
        for (int i = 0; i < 1000; ++i)
            writeFile(note.string() + ".corrupt" + (i > 0 ? "." + std::to_string(i) : ""), "");
    }
    static void unblockNote(const std::filesystem::path& note) {
        std::filesystem::remove_all(note);
        for (int i = 0; i < 1000; ++i)
            std::filesystem::remove(note.string() + ".corrupt" + (i > 0 ? "." + std::to_string(i) : ""));
    }

    TempDir root{"qg-log"};
    std::filesystem::path file;
    Timestamp now = t0;
};

}  // namespace qgtest
