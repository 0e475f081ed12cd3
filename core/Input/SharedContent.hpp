#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// What the share command was given, in the order found, and the one command URL
// it becomes ("quillgate://open?url=…&text=…&source=…").
struct SharedContent {
    // Every link, file links included, repeats kept, each as its text.
    std::vector<std::string> urls;
    // Every text, empty ones included.
    std::vector<std::string> texts;

    // Takes one item of the command line: a link (text with a scheme and no white
    // space); a link file (".url" shortcut or ".desktop" link, named by a path or a
    // file link; a relative path is taken from `workingDirectory`), which gives its
    // link; another existing file, which counts as a file link; anything else is text.
    void addItem(std::string_view item, const std::filesystem::path& workingDirectory);

    // The command URL for the command ("open" or "pick") and the source application;
    // nothing when there is no link but file links and the joined text is empty.
    // "url" items hold the links that are not file links, one "text" item the texts
    // joined by line feeds and trimmed, a "source" item the source when known.
    std::optional<std::string> commandURL(std::string_view command, const std::optional<std::string>& source) const;

    bool operator==(const SharedContent&) const = default;
};

namespace ShareEncoding {
// Characters a query value keeps as they are besides the unreserved ones: every other
// byte is written as "%" and two upper-case hex digits, so "&", "=", "+", "#", "/",
// ";", ":", "@", "$", "," and "?" never reach the reader as themselves.
inline constexpr std::string_view valueKeep = "!'()*";
std::string value(std::string_view text);
}  // namespace ShareEncoding

namespace LinkFile {
// Largest link file read.
inline constexpr size_t maxBytes = 64 * 1024;
// The link of a link file's text: "URL=" of an "[InternetShortcut]" section, or of a
// "[Desktop Entry]" of Type "Link"; nothing for any other text.
std::optional<std::string> link(std::string_view text);
}  // namespace LinkFile

}  // namespace qg
