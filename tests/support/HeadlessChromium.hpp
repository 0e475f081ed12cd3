#pragma once

#include "Launch/ChromiumLaunch.hpp"
#include "Launch/PortOwner.hpp"
#include "support/Files.hpp"
#include "support/LoopbackPort.hpp"
#include "support/Wait.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qgtest {

// Starts a program in a process group of its own, its output on /dev/null; 0 when it
// cannot be started. The caller kills the group.
inline pid_t spawnInOwnGroup(std::vector<std::string> args, std::vector<std::string> env) {
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    for (auto& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data()) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return pid;
}

// A headless Chromium with its own data folder and a DevTools port of its choosing (or a
// fixed one), started through the desktop's launcher script in its own process group and
// killed with it at the end. A test first requires the program:
// QG_REQUIRE_TOOL(qgtest::HeadlessChromium::program); one that does not fails when it
// asks for the port of a browser that never started.
class HeadlessChromium {
  public:
    static constexpr const char* program = "/usr/bin/chromium";
    static bool installed() { return std::filesystem::exists(program); }

    // Whether the browser picks its DevTools port and writes it to its data folder, or is
    // given a fixed one (then it writes no file).
    enum class Port { chosen, fixed };
    // Whether the browser is given a data folder of its own ("--user-data-dir"), or runs on
    // its default one in its home (as a desktop starts it).
    enum class Folder { own, homeDefault };

    // "--headless" marks the browser as driven by a tool; a browser that should count as the
    // user's own draws on the headless display platform instead ("--ozone-platform=headless"),
    // or on an X server named by a "DISPLAY=" entry of `environment` ("--ozone-platform=x11").
    // A fixed port is `fixedPort`, else one nothing listens on.
    explicit HeadlessChromium(std::vector<std::string> switches = {"--headless"}, Port port = Port::chosen,
                              std::string page = "about:blank", std::vector<std::string> environment = {},
                              Folder folder = Folder::own, int fixedPort = 0)
        : port_(port != Port::fixed ? 0
                : fixedPort != 0    ? fixedPort
                                    : unusedLoopbackPort()) {
        dataDir_ = (folder == Folder::own ? folder_ / "data" : folder_ / "home" / ".config" / "chromium").string();
        std::filesystem::create_directories(folder_ / "home");
        std::vector<std::string> args = {program};
        args.insert(args.end(), switches.begin(), switches.end());
        args.insert(args.end(), {"--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                                 "--disable-component-update", "--disable-sync"});
        if (folder == Folder::own) args.push_back("--user-data-dir=" + dataDir_);
        args.insert(args.end(), {"--remote-debugging-port=" + std::to_string(port_), page});
        std::vector<std::string> env = {"HOME=" + home(), "PATH=/usr/bin:/bin"};
        env.insert(env.end(), environment.begin(), environment.end());
        pid_ = spawnInOwnGroup(args, env);
    }

    ~HeadlessChromium() {
        if (pid_ > 0) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    HeadlessChromium(const HeadlessChromium&) = delete;
    HeadlessChromium& operator=(const HeadlessChromium&) = delete;

    // Waits until the browser has written its port file.
    bool waitForActivePort() const {
        auto deadline = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(dataDir_ + "/DevToolsActivePort");
            std::string first;
            if (in && std::getline(in, first) && !first.empty()) return true;
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Waits until the browser listens on its fixed port.
    bool waitForFixedPort() const {
        auto deadline = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < deadline) {
            if (qg::PortOwner::listener(port_, pid_) == pid_) return true;
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The DevTools port once the browser listens: the fixed one, else read the way a
    // running instance's port is, from the data folder's "DevToolsActivePort".
    std::optional<int> devToolsPort() const {
        if (port_ != 0) return waitForFixedPort() ? std::optional<int>(port_) : std::nullopt;
        if (!waitForActivePort()) return std::nullopt;
        qg::ChromiumLaunch launch({program, "--user-data-dir=" + dataDir_, "--remote-debugging-port=0"});
        return launch.port(launch.userDataDir);
    }

    pid_t pid() const { return pid_; }
    const std::string& dataDir() const { return dataDir_; }
    // The browser's home folder ("HOME").
    std::string home() const { return (folder_ / "home").string(); }

  private:
    TempDir folder_{"qg-chromium"};
    std::string dataDir_;
    int port_ = 0;
    pid_t pid_ = 0;
};

}  // namespace qgtest
