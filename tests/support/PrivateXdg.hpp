#pragma once

// A private XDG tree for the real xdg-mime: applications declaring MIME types, a
// configuration folder for mimeapps.list, and the environment pointing there with no
// desktop named (xdg-mime's generic mode) for the object's lifetime. A test first
// requires the program: QG_REQUIRE_TOOL("xdg-mime").

#include "Launch/Launcher.hpp"
#include "support/CatalogTestSupport.hpp"
#include "support/Files.hpp"
#include "support/RequireTool.hpp"
#include "support/Wait.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace qgtest {

// Runs a helper to its end however busy the machine (xdg-mime is a shell script that
// starts many programs): for the tests' own runs of xdg-mime.
inline std::string patientHelper(const qg::LaunchPlan& plan) {
    return qg::Launcher::output(plan, {patience, patience});
}

class PrivateXdg {
  public:
    // Desktop entries `ids` under ROOT/share/applications, each named by its id and
    // declaring `mimeTypes` ("x-scheme-handler/tel;").
    PrivateXdg(const std::filesystem::path& root, const std::vector<std::string>& ids, const std::string& mimeTypes)
        : root_(root), env_(environment(prepare(root, ids, mimeTypes))) {}

    std::filesystem::path applications() const { return root_ / "share/applications"; }

  private:
    static const std::filesystem::path& prepare(const std::filesystem::path& root, const std::vector<std::string>& ids,
                                                const std::string& mimeTypes) {
        for (const auto& id : ids)
            writeFile(
                root / "share/applications" / (id + ".desktop"),
                "[Desktop Entry]\nType=Application\nName=" + id + "\nExec=/bin/true %u\nMimeType=" + mimeTypes + "\n");
        std::filesystem::create_directories(root / "config");
        return root;
    }
    static std::map<std::string, std::optional<std::string>> environment(const std::filesystem::path& root) {
        return {{"XDG_CONFIG_HOME", (root / "config").string()},
                {"XDG_DATA_HOME", (root / "share").string()},
                {"XDG_DATA_DIRS", (root / "system").string()},
                {"XDG_CURRENT_DESKTOP", std::nullopt},
                {"DESKTOP_SESSION", std::nullopt},
                {"KDE_FULL_SESSION", std::nullopt},
                {"GNOME_DESKTOP_SESSION_ID", std::nullopt},
                {"HOME", root.string()}};
    }

    std::filesystem::path root_;
    ScopedEnvironment env_;
};

}  // namespace qgtest
