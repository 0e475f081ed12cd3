#pragma once

#include "app/Platform/Workspace.hpp"

#include <atomic>
#include <map>
#include <set>
#include <vector>

namespace qgtest {

// A desktop the test sets up by hand.
class FakeWorkspace : public qg::Workspace {
    Q_OBJECT
  public:
    std::optional<qg::RunningApp> front;
    std::map<pid_t, std::string> titles;
    // The titles of windows known by their application alone, for senders without a process.
    std::map<std::string, std::string> applicationTitles;
    std::set<std::string> installed;
    // Asked from the router's thread.
    std::atomic<bool> locked = false;
    std::atomic<int> lockQueries = 0;
    qg::ModifierKeys held;
    std::map<std::string, std::string> names;
    int beeps = 0, titleQueries = 0, frontQueries = 0;
    bool watching = false;

    std::optional<qg::RunningApp> frontmostApplication() override {
        ++frontQueries;
        return front;
    }
    std::optional<std::string> frontTitle;
    std::optional<std::string> frontWindowTitle() override { return frontTitle; }
    // What the windows of a process name it, by process id.
    std::map<pid_t, std::string> applications;
    std::optional<std::string> applicationOf(pid_t pid, unsigned long long) override {
        auto it = applications.find(pid);
        return it == applications.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    void watchActivations() override { watching = true; }
    std::optional<std::string> windowTitle(const qg::RunningApp& sender) override {
        ++titleQueries;
        if (sender.pid <= 0 && sender.desktopID) {
            auto byApplication = applicationTitles.find(*sender.desktopID);
            if (byApplication == applicationTitles.end()) return std::nullopt;
            return byApplication->second;
        }
        auto it = titles.find(sender.pid);
        return it == titles.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    bool isScreenLocked() override {
        ++lockQueries;
        return locked;
    }
    bool hasApplication(const std::string& id) override { return installed.count(id) > 0; }
    std::optional<std::string> applicationName(const std::string& id) override {
        auto it = names.find(id);
        return it == names.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    qg::ModifierKeys modifierKeys() override { return held; }
    void beep() override { ++beeps; }
    std::vector<pid_t> activations;
    void activate(pid_t pid) override { activations.push_back(pid); }

    // The user brings an application to the front.
    void activate(qg::RunningApp app) {
        front = app;
        Q_EMIT activated(app);
    }
};

}  // namespace qgtest
