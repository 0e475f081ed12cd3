/*
 * Composes, reads and removes the desktop entry that starts the program at login. The text is
 * fixed except for the program path, which goes through two layers of escaping; switching on
 * writes that text and switching off deletes the file. The state is parsed from the file on each
 * call, so a change made by the desktop's own settings shows.
 */
#include "Setup/AutostartEntry.hpp"

#include "Catalog/INI.hpp"
#include "Support/AtomicFile.hpp"

#include <string_view>

namespace qg::AutostartEntry {

namespace fs = std::filesystem;

fs::path file(const fs::path& configHome) { return configHome / "autostart" / "quillgate.desktop"; }

std::string execArgument(const std::string& program) {
    // Reserved characters of an Exec argument ask for double quotes, inside which
    // ", `, $ and \ take a backslash.
    constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string argument;
    if (program.find_first_of(reserved) == std::string::npos) {
        argument = program;
    } else {
        argument = "\"";
        for (char c : program) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') argument += '\\';
            argument += c;
        }
        argument += '"';
    }
    // Then the string value's own escapes, and "%" doubled so it is no field code.
    std::string value;
    // The order matters, because a reader undoes the string escapes before the Exec quoting. The
    // path /opt/a$b first becomes "/opt/a\$b" with its quotes, then "/opt/a\\$b" here.
    for (char c : argument) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '%')
            value += "%%";
        else
            value += c;
    }
    return value;
}

std::string text(const std::string& program) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.4\n"
           "Name=QuillGate\n"
           "Comment=Opens every link in the right browser, profile or container\n"
           "Icon=quillgate\n"
           "Exec=" +
           execArgument(program) +
           " --login\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool isEnabled(const fs::path& path) {
    std::optional<std::string> contents;
    try {
        contents = AtomicFile::read(path, 1u << 16);
    } catch (const FileError&) {
        // An unreadable entry counts as off, like a missing one.
        return false;
    }
    if (!contents) return false;
    for (const auto& section : INI::parse(*contents)) {
        if (section.name != "Desktop Entry") continue;
        for (const char* key : {"Hidden", "X-GNOME-Autostart-enabled"}) {
            auto value = section.values.find(key);
            if (value == section.values.end()) continue;
            // The two keys switch the entry off with opposite values, and an absent key leaves it
            // on.
            const bool off = std::string_view(key) == "Hidden" ? value->second == "true" : value->second == "false";
            if (off) return false;
        }
        return true;
    }
    return false;
}

void set(const fs::path& path, const std::string& program, bool on) {
    if (on) {
        AtomicFile::write(path, text(program));
        return;
    }
    std::error_code ec;
    // Removing a file that is already gone sets no error, so switching off twice is harmless.
    fs::remove(path, ec);
    if (ec) throw FileError("Could not remove " + path.string() + ": " + ec.message());
}

}  // namespace qg::AutostartEntry
