#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// The verbs of `quillgate action …` and `quillgate focus …`: the actions for scripts
// and the Focus filter from the shell.
struct ScriptCommandLine {
    enum class Verb {
        openURLs,        // action open-urls URL...
        openURL,         // action open-url URL --in TARGET [--private]
        openBrowser,     // action open-browser TARGET [--private]
        removeTracking,  // action remove-tracking URL
        getAlternative,  // action get-alternative
        setAlternative,  // action set-alternative [TARGET]
        targets,         // action targets
        focusSet,        // focus set TARGET [--always]
        focusClear,      // focus clear
        focusTargets,    // focus targets
        help,            // action --help, focus --help
    };

    Verb verb = Verb::help;
    std::vector<std::string> urls;
    // The target's entity id (a bare browser id stands for {"browser": id}); none for
    // set-alternative alone. Only focus set insists that it decodes.
    std::optional<std::string> target;
    bool privateWindow = false;
    bool alwaysUse = false;

    // `arguments` begin with "action" or "focus". Nothing, with the reason in `error`, for bad usage.
    static std::optional<ScriptCommandLine> parse(const std::vector<std::string>& arguments,
                                                  std::string* error = nullptr);
    // Whether the command line begins with a verb.
    static bool isVerb(std::string_view first);
    // A TARGET as typed: an entity id (JSON) as it is, anything else as a browser id.
    static std::string targetID(std::string_view text);
    // The verbs' part of --help.
    static std::string usage();
};

}  // namespace qg
