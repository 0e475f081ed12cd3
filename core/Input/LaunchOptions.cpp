/*
 * Turns the argument list of a launch into a LaunchOptions value and holds the help text. `parse`
 * first looks for a verb command, which bypasses option handling, and otherwise walks the
 * arguments once, gathering flags, links and the action. It only fills the result: nothing is
 * printed or run here, and an unknown option yields no result at all.
 */
#include "Input/LaunchOptions.hpp"

namespace qg {

std::optional<LaunchOptions> LaunchOptions::parse(const std::vector<std::string>& arguments, std::string* error) {
    LaunchOptions options;
    // Only the first position counts: after `--login`, the word `action` is an ordinary link. The
    // whole list is kept unparsed, so a verb's own arguments may begin with "-".
    if (!arguments.empty() && (arguments[0] == "action" || arguments[0] == "focus")) {
        options.action = Action::command;
        options.command = arguments;
        return options;
    }
    for (const auto& argument : arguments) {
        if (argument == "--login") {
            options.login = true;
        } else if (argument == "--foreground") {
            options.foreground = true;
        } else if (argument == "--launcher" || argument == "--bounce") {
            // The hot keys' actions, for a desktop's own shortcut settings: their command
            // links, handed over like any other.
            options.links.push_back("quillgate://" + argument.substr(2));
        } else if (argument == "--help" || argument == "-h") {
            options.action = Action::help;
        } else if (argument == "--version") {
            // Help wins in either order: `--version --help` overwrites version with help, while
            // `--help --version` leaves help in place.
            if (options.action == Action::run) options.action = Action::version;
        } else if (!argument.empty() && argument[0] == '-') {
            // A lone "-" lands here too, while an empty argument fails the test and becomes a
            // link. What was gathered so far is dropped, even an earlier `--help`.
            if (error) *error = "unknown option: " + argument;
            return std::nullopt;
        } else {
            options.links.push_back(argument);
        }
    }
    return options;
}

std::string LaunchOptions::usage() {
    return "Usage: quillgate [--login] [--foreground] [LINK...]\n"
           "       quillgate --launcher | --bounce\n"
           "       quillgate action VERB [ARGUMENT...]\n"
           "       quillgate focus VERB [ARGUMENT...]\n"
           "\n"
           "Opens each LINK (a web link, a quillgate: link or a file) in the browser the rules\n"
           "choose, or shows the picker. The first quillgate of a data folder keeps running and\n"
           "takes the links of every later one, which exits once they are handed over. Started\n"
           "with links, it goes on in the background; without links a later one shows the\n"
           "settings window.\n"
           "\n"
           "  --login       started at login (by the autostart entry)\n"
           "  --foreground  keep an instance started here in the foreground (for development)\n"
           "  --launcher    show the \"Open URL\" launcher, as its hot key does\n"
           "  --bounce      move the front browser tab to another browser, as its hot key\n"
           "                does (for a desktop's own shortcut settings, on Wayland among others)\n"
           "  -h, --help    show this help and exit\n"
           "  --version     show the version and exit\n"
           "\n"
           "The data folder is $QUILLGATE_HOME, else $XDG_CONFIG_HOME/quillgate\n"
           "(~/.config/quillgate); an instance in the background writes its error output\n"
           "to errors.log there.\n";
}

}  // namespace qg
