#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qg {

// The command line of `quillgate [OPTION...] [LINK...]`. Every argument that
// begins with "-" is an option; every other one is a link. A command line that
// begins with the word "action" or "focus" is a verb for the running instance.
struct LaunchOptions {
    enum class Action { run, help, version, command };

    Action action = Action::run;
    bool login = false;       // started at login (the autostart entry)
    bool foreground = false;  // an instance started here stays in the foreground
    std::vector<std::string> links;
    // Action::command: the whole command line, beginning with its verb.
    std::vector<std::string> command;

    // Nothing, with the reason in `error`, for an unknown option.
    static std::optional<LaunchOptions> parse(const std::vector<std::string>& arguments, std::string* error = nullptr);
    // The text of --help.
    static std::string usage();
};

}  // namespace qg
