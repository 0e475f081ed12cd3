#pragma once

#include "Catalog/DesktopEntry.hpp"
#include "SettingsPanes/DesktopHost.hpp"

#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace qgtest {

// The desktop as the settings tabs see it, in memory: a data folder, a session kind,
// the mail status, desktop entries and an xdg-mime that keeps the handlers in a map.
class FakeDesktopHost : public qg::DesktopHost {
  public:
    std::filesystem::path folder = "/nonexistent";
    qg::DesktopSession sessionValue = qg::DesktopSession::x11;
    qg::ClipboardReach reachValue = qg::ClipboardReach::x11;
    bool defaultMail = false;
    int makeDefaultCalls = 0;
    int refreshes = 0;
    std::vector<std::tuple<std::filesystem::path, std::filesystem::path, std::string>> setAside;
    std::vector<qg::DesktopEntry> entries;
    std::map<std::string, std::string> handlers;  // MIME type → desktop file name
    std::vector<std::vector<std::string>> ran;

    std::filesystem::path dataFolder() const override { return folder; }
    qg::DesktopSession session() const override { return sessionValue; }
    qg::ClipboardReach clipboardReach() const override { return reachValue; }
    bool isDefaultMailApp() const override { return defaultMail; }
    void makeDefaultMailApp() override { ++makeDefaultCalls; }
    void refreshDefaultStatus() override { ++refreshes; }
    void reportSetAside(const std::filesystem::path& file, const std::filesystem::path& copy,
                        const std::string& problem) override {
        setAside.emplace_back(file, copy, problem);
    }
    std::vector<qg::DesktopEntry> applications() const override { return entries; }
    qg::SchemeApps::HelperRun helper() const override {
        auto* self = const_cast<FakeDesktopHost*>(this);
        return [self](const qg::LaunchPlan& plan) -> std::string {
            self->ran.push_back(plan.arguments);
            const auto& a = plan.arguments;  // xdg-mime query default TYPE | xdg-mime default FILE TYPE
            if (a.size() == 4 && a[1] == "query") {
                auto it = self->handlers.find(a[3]);
                return it == self->handlers.end() ? std::string() : it->second + "\n";
            }
            if (a.size() == 4 && a[1] == "default") self->handlers[a[3]] = a[2];
            return {};
        };
    }

    // An application entry declaring the MIME types ("x-scheme-handler/tel;…").
    static qg::DesktopEntry app(const std::string& id, const std::string& name, const std::string& mimeTypes) {
        return *qg::DesktopEntry::parse("[Desktop Entry]\nType=Application\nName=" + name + "\nExec=/opt/" + id +
                                            " %u\nMimeType=" + mimeTypes + "\n",
                                        id, "/apps/" + id + ".desktop");
    }
};

}  // namespace qgtest
