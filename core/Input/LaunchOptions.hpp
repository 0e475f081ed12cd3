#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qg {

// The command line of `quillgate [OPTION...] [LINK...]`. Every argument that
// begins with "-" is an option; every other one is a link.
struct LaunchOptions {
    enum class Action { run, help, version };

    Action action = Action::run;
    bool login = false;       // started by the login item
    bool foreground = false;  // an instance started here stays in the foreground
    std::vector<std::string> links;

    // Nothing, with the reason in `error`, for an unknown option.
    static std::optional<LaunchOptions> parse(const std::vector<std::string>& arguments, std::string* error = nullptr);
    // The text of --help.
    static std::string usage();
};

}  // namespace qg
