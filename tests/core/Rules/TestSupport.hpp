#pragma once

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// Every test here runs in Europe/Berlin, whose daylight-saving changes the
// calendar tests need; set before anything asks ICU for the default zone.
inline const bool berlinTimeZone = [] {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    return true;
}();

inline std::filesystem::path tempFolder() {
    char pattern[] = "/tmp/qg-rules-XXXXXX";
    return std::filesystem::path(mkdtemp(pattern));
}

// A temporary folder removed with everything in it at the end of the test.
struct Folder {
    std::filesystem::path path = tempFolder();
    ~Folder() { std::filesystem::remove_all(path); }
};

inline std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void writeText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}
