/*
 * Works out where the data folder lies and keeps what is in it private. The process's environment,
 * home and working directory are gathered in one place and passed to a resolver that reads no
 * global state, so the same decision can be run over made-up inputs. The resulting root is the
 * only state; the file paths are derived from it, and the privacy pass walks those paths.
 */
#include "Settings/QuillgatePaths.hpp"

#include "Support/AtomicFile.hpp"

#include <unistd.h>

#include <cstdlib>
#include <vector>

extern char** environ;

namespace qg {

namespace fs = std::filesystem;

std::optional<fs::path> QuillgatePaths::environmentHome() {
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset, so callers fall through to their own fallback.
    return home && *home ? std::optional<fs::path>(home) : std::nullopt;
}

std::map<std::string, std::string> QuillgatePaths::environment() {
    std::map<std::string, std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string entry(*e);
        auto eq = entry.find('=');
        // Splits at the first equals sign, so "A=b=c" gives "A" with "b=c". An entry without one
        // is skipped, and of duplicate names the first stays, because emplace does not overwrite.
        if (eq != std::string::npos) env.emplace(entry.substr(0, eq), entry.substr(eq + 1));
    }
    return env;
}

fs::path QuillgatePaths::linuxConfigRoot(const std::map<std::string, std::string>& environment, const fs::path& home) {
    auto it = environment.find("XDG_CONFIG_HOME");
    // A relative value is ignored, since it would make the folder depend on where the program was
    // started.
    if (it != environment.end() && !it->second.empty() && it->second.front() == '/')
        return fs::path(it->second) / "quillgate";
    return home / ".config" / "quillgate";
}

QuillgatePaths QuillgatePaths::resolve(const std::map<std::string, std::string>& environment, const fs::path& home,
                                       const fs::path& workingDirectory) {
    auto it = environment.find("QUILLGATE_HOME");
    if (it != environment.end() && !it->second.empty()) {
        std::string value = it->second;
        fs::path root;
        // Only "~" and a leading "~/" expand: with home /home/a, "~/q" becomes /home/a/q.
        // Something like "~b/q" is taken as an ordinary relative path.
        if (value == "~")
            root = home;
        else if (value.rfind("~/", 0) == 0)
            root = home / value.substr(2);
        else
            root = fs::path(value);
        if (root.is_relative()) root = workingDirectory / root;
        // Normalised as text only: "/a/../b" becomes "/b" without touching the disk or resolving
        // links.
        return QuillgatePaths(root.lexically_normal());
    }
    return QuillgatePaths(defaultRoot(environment, home));
}

QuillgatePaths QuillgatePaths::defaultPaths() {
    std::error_code ec;
    auto cwd = fs::current_path(ec);
    // Falls back to "/" for a missing home or an unreadable working directory, so resolving still
    // has an absolute base.
    return resolve(environment(), environmentHome().value_or("/"), ec ? fs::path("/") : cwd);
}

std::vector<std::filesystem::path> QuillgatePaths::documents() const {
    auto opening = log();
    // Appends to the file name itself, giving "log.json.opening" beside the log rather than a path
    // below it.
    opening += ".opening";
    return {settings(),   rules(), customBrowsers(), log(),        opening,        linkTypes(),
            mailRoutes(), inbox(), startAttempts(),  popularity(), siteInfoCache()};
}

void QuillgatePaths::makePrivate(bool folderToo) const {
    AtomicFile::createFolder(root);
    if (folderToo) AtomicFile::makePrivate(root);
    auto files = documents();
    // The error output is not among the documents that are rewritten whole, so it is added here.
    files.push_back(errorOutput());
    for (const fs::path& file : files) {
        AtomicFile::makePrivate(file);
        AtomicFile::makePrivate(fs::path(file) += ".corrupt");
    }
    for (const fs::path& folder : {crashes(), siteInfoCache().parent_path()}) {
        AtomicFile::makePrivate(folder);
        std::error_code ec;
        // Not into a link: only a folder of ours is gone through.
        if (fs::is_symlink(folder, ec) || !fs::is_directory(folder, ec)) continue;
        for (const auto& entry : fs::directory_iterator(folder, ec)) AtomicFile::makePrivate(entry.path());
    }
}

}  // namespace qg
