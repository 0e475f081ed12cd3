/*
 * Reads the words after `quillgate action` or `quillgate focus` into a ScriptCommandLine, without
 * running anything. parse first sorts the arguments into words and options, then looks the verb up
 * in a table of shapes, checks the counts and options against it, and only then fills in links and
 * target. Every refusal leaves through fail with a message and an empty result. Bare browser ids
 * become entity ids on the way, so a parsed target has one form.
 */
#include "Actions/ScriptCommandLine.hpp"

#include "Actions/TargetEntity.hpp"

namespace qg {

namespace {

// A null error pointer is allowed and drops the message.
bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

}  // namespace

bool ScriptCommandLine::isVerb(std::string_view first) { return first == "action" || first == "focus"; }

std::string ScriptCommandLine::targetID(std::string_view text) {
    // Text starting with a brace is taken as a finished entity id and passed on undecoded, so a
    // malformed one is not noticed here. Anything else, such as "firefox", is wrapped as a browser
    // without a profile and not private.
    if (!text.empty() && text.front() == '{') return std::string(text);
    return TargetEntities::id(BrowserTarget{std::string(text), std::nullopt, std::nullopt, false});
}

std::optional<ScriptCommandLine> ScriptCommandLine::parse(const std::vector<std::string>& arguments,
                                                          std::string* error) {
    if (arguments.empty() || !isVerb(arguments[0])) {
        fail(error, "expected 'action' or 'focus'");
        return std::nullopt;
    }
    const std::string group = arguments[0];
    ScriptCommandLine line;
    std::vector<std::string> words;
    std::optional<std::string> in;
    bool afterDashes = false;
    // Options may stand before or after the verb, since words are gathered apart from them:
    // `action --private open-url URL --in firefox` gives the words "open-url" and URL.
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // An empty argument counts as a word, which also keeps argument[0] from being read on
        // empty text.
        if (afterDashes || argument.empty() || argument[0] != '-') {
            words.push_back(argument);
        } else if (argument == "--") {
            // Later arguments are words even with a leading dash, so a browser id like "-x" can
            // still be given.
            afterDashes = true;
        } else if (argument == "-h" || argument == "--help") {
            // Help returns a default-constructed line at once, dropping what was gathered and
            // skipping the checks below. An unknown option standing earlier still fails first.
            return ScriptCommandLine{};
        } else if (argument == "--private") {
            line.privateWindow = true;
        } else if (argument == "--always") {
            line.alwaysUse = true;
        } else if (argument == "--in") {
            // Checked before the index moves on, as `--in` may be the last argument. The value is
            // consumed here, so it never lands among the words; a repeated `--in` replaces the
            // earlier one.
            if (i + 1 >= arguments.size()) {
                fail(error, "--in needs a TARGET");
                return std::nullopt;
            }
            in = arguments[++i];
        } else {
            fail(error, "unknown option: " + argument);
            return std::nullopt;
        }
    }
    if (words.empty()) {
        fail(error, group + " needs a verb");
        return std::nullopt;
    }
    const std::string verb = words[0];
    // From here on words holds only the verb's arguments, which is what the least and most counts
    // refer to.
    words.erase(words.begin());
    // The shape of each verb: its arguments, and the options it takes.
    struct Shape {
        const char* group;
        const char* name;
        Verb verb;
        size_t least, most;
        bool takesIn, takesPrivate, takesAlways;
    };
    // A new verb needs a row here and, if it takes arguments, a case in the switch below. Group
    // and name together must stay unique: "targets" exists under both groups with different verbs.
    static constexpr Shape shapes[] = {
        {"action", "open-urls", Verb::openURLs, 1, 1000, false, false, false},
        {"action", "open-url", Verb::openURL, 1, 1, true, true, false},
        {"action", "open-browser", Verb::openBrowser, 1, 1, false, true, false},
        {"action", "remove-tracking", Verb::removeTracking, 1, 1, false, false, false},
        {"action", "get-alternative", Verb::getAlternative, 0, 0, false, false, false},
        {"action", "set-alternative", Verb::setAlternative, 0, 1, false, false, false},
        {"action", "targets", Verb::targets, 0, 0, false, false, false},
        {"focus", "set", Verb::focusSet, 1, 1, false, false, true},
        {"focus", "clear", Verb::focusClear, 0, 0, false, false, false},
        {"focus", "targets", Verb::focusTargets, 0, 0, false, false, false},
    };
    const Shape* shape = nullptr;
    for (const auto& s : shapes)
        if (group == s.group && verb == s.name) shape = &s;
    if (!shape) {
        fail(error, "unknown verb: " + group + " " + verb);
        return std::nullopt;
    }
    const std::string name = group + " " + verb;
    // The switch relies on this check: `focus set` has exactly one word by then, so its target is
    // always filled in before it is decoded. `action set-alternative` may have none.
    if (words.size() < shape->least || words.size() > shape->most) {
        fail(error, name + ": wrong number of arguments");
        return std::nullopt;
    }
    // An option the verb does not take is refused rather than ignored: `action targets --private`
    // fails.
    if ((in && !shape->takesIn) || (line.privateWindow && !shape->takesPrivate) ||
        (line.alwaysUse && !shape->takesAlways)) {
        fail(error, name + ": an option it does not take");
        return std::nullopt;
    }
    // A verb that takes `--in` also requires it, which is why the switch can dereference it
    // unchecked.
    if (shape->takesIn && !in) {
        fail(error, name + ": --in TARGET is missing");
        return std::nullopt;
    }
    line.verb = shape->verb;
    switch (line.verb) {
    case Verb::openURLs:
    case Verb::removeTracking: line.urls = words; break;
    case Verb::openURL:
        line.urls = words;
        line.target = targetID(*in);
        break;
    case Verb::openBrowser:
    case Verb::setAlternative:
    case Verb::focusSet:
        // Without a word the target stays unset, which is how `set-alternative` asks for clearing.
        if (!words.empty()) line.target = targetID(words[0]);
        break;
    default: break;
    }
    // An action's own check refuses an unknown target with its text; the Focus filter
    // would take one for none and clear the Focus browser.
    if (line.verb == Verb::focusSet && !TargetEntities::target(*line.target)) {
        fail(error, name + ": not a browser target: " + *line.target);
        return std::nullopt;
    }
    return line;
}

std::string ScriptCommandLine::usage() {
    return "Actions for scripts (they need a running QuillGate):\n"
           "  quillgate action open-urls URL...         route the links as if clicked\n"
           "  quillgate action open-url URL --in TARGET [--private]\n"
           "                                            open the link in that browser target\n"
           "  quillgate action open-browser TARGET [--private]\n"
           "                                            start the browser target without a link\n"
           "  quillgate action remove-tracking URL      print the link without tracking parameters\n"
           "  quillgate action get-alternative          print the alternative browser's TARGET\n"
           "  quillgate action set-alternative [TARGET] set the alternative browser (none: clear it)\n"
           "  quillgate action targets                  list the TARGETs with their names\n"
           "The Focus browser (settings.json is changed directly when QuillGate does not run):\n"
           "  quillgate focus set TARGET [--always]     links no rule claims go there first\n"
           "                                            (--always: without the picker)\n"
           "  quillgate focus clear                     no Focus browser\n"
           "  quillgate focus targets                   list the TARGETs the Focus browser can be\n"
           "A TARGET is an id as the lists print it ({\"browser\":\"firefox\",\"profile\":\"…\"}) or a\n"
           "browser id alone. Exit status: 0 done, 1 the action failed, 2 bad usage.\n";
}

}  // namespace qg
