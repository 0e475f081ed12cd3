#include "Catalog/ProcessArguments.hpp"

#include "Support/Unicode.hpp"

#include <cstring>

namespace qg::ProcessArguments {

namespace {
constexpr std::int32_t maxArgc = 9999;
}

std::optional<std::vector<std::string>> parse(std::string_view record) {
    if (record.size() < 5) return std::nullopt;
    std::int32_t argc = 0;
    std::memcpy(&argc, record.data(), sizeof argc);
    if (argc < 0 || argc > maxArgc) return std::nullopt;

    size_t pos = 4;
    while (pos < record.size() && record[pos] != '\0') ++pos;  // executable path
    while (pos < record.size() && record[pos] == '\0') ++pos;  // its terminator and the fill
    std::vector<std::string> args;
    while (static_cast<std::int32_t>(args.size()) < argc) {
        if (pos >= record.size()) return std::nullopt;
        size_t end = record.find('\0', pos);
        if (end == std::string_view::npos) end = record.size();
        args.push_back(Unicode::sanitized(record.substr(pos, end - pos)));
        pos = end + 1;
    }
    return args;
}

std::optional<std::vector<std::string>> splitCommandLine(std::string_view cmdline) {
    if (cmdline.empty()) return std::nullopt;
    // Every argument ends with a zero byte; a process that rewrote its title may leave
    // the last one unterminated.
    if (cmdline.back() == '\0') cmdline.remove_suffix(1);
    std::vector<std::string> args;
    size_t pos = 0;
    while (true) {
        size_t end = cmdline.find('\0', pos);
        args.push_back(Unicode::sanitized(
            cmdline.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos)));
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    return args;
}

}  // namespace qg::ProcessArguments
