#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qg {

// The data folder and the files in it. Every component that reads or writes a
// file of ours takes its location from here.
struct QuillgatePaths {
    std::filesystem::path root;

    explicit QuillgatePaths(std::filesystem::path root) : root(std::move(root)) {}

    // QUILLGATE_HOME when set and not empty ("~" expanded, used as it is);
    // otherwise the platform default: linuxConfigRoot on Linux.
    static QuillgatePaths defaultPaths();
    // The same decision over explicit inputs; `environment` stands for the process's.
    static QuillgatePaths resolve(const std::map<std::string, std::string>& environment,
                                  const std::filesystem::path& home, const std::filesystem::path& workingDirectory);
    // The platform's default data folder: linuxConfigRoot here (on macOS "Quillgate" in
    // the Application Support folder of `home`). Defined per platform.
    static std::filesystem::path defaultRoot(const std::map<std::string, std::string>& environment,
                                             const std::filesystem::path& home);
    // $XDG_CONFIG_HOME (only when absolute) or home/.config, then "quillgate".
    static std::filesystem::path linuxConfigRoot(const std::map<std::string, std::string>& environment,
                                                 const std::filesystem::path& home);
    // Where the browsers keep their data folders: on Linux $HOME, else the real home (on
    // macOS the real home's "Library/Application Support"). Defined per platform.
    static std::filesystem::path browserDataRoot();
    // $HOME when it is set and not empty. Asks nothing else: the front program (linked
    // statically) takes its paths from here, never from the user database.
    static std::optional<std::filesystem::path> environmentHome();
    // The account's real home: the user database first, then $HOME.
    static std::filesystem::path realHome();
    // The home the session uses: $HOME, else the real home (the user database is asked
    // only then: asking loads the system's name services).
    static std::filesystem::path home();
    // The process environment as a map.
    static std::map<std::string, std::string> environment();

    std::filesystem::path settings() const { return root / "settings.json"; }
    std::filesystem::path rules() const { return root / "rules.json"; }
    std::filesystem::path customBrowsers() const { return root / "browsers.json"; }
    std::filesystem::path log() const { return root / "log.json"; }
    // The link-type preferences and the remembered mail routes.
    std::filesystem::path linkTypes() const { return root / "link-types.json"; }
    std::filesystem::path mailRoutes() const { return root / "mail-routes.json"; }
    // Acknowledged launches whose links are not logged yet.
    std::filesystem::path inbox() const { return root / "inbox.json"; }
    // How many starts of the instance in a row ended before they were through.
    std::filesystem::path startAttempts() const { return root / "starts.json"; }
    // The error output of an instance that runs in the background.
    std::filesystem::path errorOutput() const { return root / "errors.log"; }
    // The local copy of the most-visited-sites list.
    std::filesystem::path popularity() const { return root / "tranco-domains.txt"; }
    // The cached RDAP bootstrap file of the registration lookups.
    std::filesystem::path siteInfoCache() const { return root / "cache" / "rdap-dns.json"; }
    // Crash reports, one file each.
    std::filesystem::path crashes() const { return root / "crashes"; }

    // The data folder holds visited links: it is created 0700 when missing (FileError when
    // it cannot be), and the files of ours in it, the files set aside from them and the
    // folders of ours in it with their files are made private (0600, 0700). The folder
    // itself is made private only when `folderToo`: a folder the user named may be shared
    // on purpose.
    void makePrivate(bool folderToo) const;

    // Every document of ours that is rewritten whole (AtomicFile::write), for the
    // temporary files that interrupted writes leave next to them.
    std::vector<std::filesystem::path> documents() const;

    bool operator==(const QuillgatePaths&) const = default;
};

}  // namespace qg
