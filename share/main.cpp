#include "Input/SharedContent.hpp"
#include "Support/Unicode.hpp"
#include "app/Platform/DesktopPlatform.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>

using namespace qg;

namespace {

namespace fs = std::filesystem;

// Text read from standard input or a clipboard; more could not be handed over anyway.
constexpr size_t maxText = 256 * 1024;

const char* const usage =
    "Usage: quillgate-share [--pick] [--clipboard] [--selection] [ITEM...]\n"
    "\n"
    "Hands links and text to QuillGate as one command, starting QuillGate when it does\n"
    "not run: the links are routed like clicked links, or shown in the picker.\n"
    "Links in texts are found by QuillGate; links to local files are left out.\n"
    "The application of the active window is named as the links' source.\n"
    "\n"
    "  ITEM          a link, a text, a link file (.url, .desktop link), or - for the\n"
    "                text on standard input; taken in the order given\n"
    "  --pick        show the links in the picker instead of routing them\n"
    "  --clipboard   share what the clipboard holds (links or text)\n"
    "  --selection   share the primary selection (the text selected last)\n"
    "  --            the arguments after it are items, even when they begin with -\n"
    "  -h, --help    show this help and exit\n"
    "  --version     show the version and exit\n"
    "\n"
    "Exit status: 0 handed over, 1 nothing to share (the display beeps) or QuillGate\n"
    "did not take it, 2 bad usage.\n";

void warn(const std::string& text) { std::fprintf(stderr, "quillgate-share: %s\n", text.c_str()); }

std::string workingDirectory() {
    std::error_code ec;
    auto path = fs::current_path(ec);
    return ec ? std::string("/") : path.string();
}

// Takes a text read from outside; false when it is too long or not UTF-8.
bool addText(SharedContent& content, std::string text, const char* from) {
    if (text.size() > maxText) {
        warn(std::string("the text of ") + from + " is longer than 256 KiB");
        return false;
    }
    if (!Unicode::isValidUTF8(text)) {
        warn(std::string("the text of ") + from + " is not UTF-8");
        return false;
    }
    content.texts.push_back(std::move(text));
    return true;
}

bool readStandardInput(SharedContent& content) {
    std::string text;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), stdin)) > 0) {
        text.append(buffer, n);
        if (text.size() > maxText) break;
    }
    if (std::ferror(stdin)) {
        warn(std::string("cannot read standard input: ") + std::strerror(errno));
        return false;
    }
    return addText(content, std::move(text), "standard input");
}

// The links of a text/uri-list: one a line, comments left out.
void addLinkList(SharedContent& content, const std::string& list) {
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find('\n', start);
        if (end == std::string::npos) end = list.size();
        std::string line = list.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] != '#') content.addItem(line, workingDirectory());
        start = end + 1;
    }
}

// The clipboard or the primary selection through the compositor's protocol for
// clipboard tools, which gives them to a program without a window whatever window is
// in front. Nothing where the compositor does not offer it (GNOME, or the primary
// selection of an older wlroots) or it holds nothing; else whether it was read.
std::optional<bool> readThroughClipboardTools(SharedContent& content, QClipboard::Mode mode, const char* name) {
    const bool primary = mode == QClipboard::Selection;
    auto clipboard = DesktopPlatform::current().clipboardTools(primary);
    if (!clipboard) return std::nullopt;
    const auto types = clipboard->types();
    auto offers = [&](const char* type) { return std::find(types.begin(), types.end(), type) != types.end(); };
    if (offers("text/uri-list")) {
        if (auto list = clipboard->read("text/uri-list", maxText + 1); list && list->size() <= maxText) {
            addLinkList(content, *list);
            return true;
        }
    }
    // Nothing on the seat: an X client's copy may not have reached it (XWayland passes X
    // copies on only while an X window is in front), so the X server is asked next.
    if (types.empty()) return std::nullopt;
    auto text = clipboard->readText(maxText + 2);
    if (!text) {
        warn(std::string("the program that holds ") + name + " did not hand it over as text of at most 256 KiB");
        return false;
    }
    return addText(content, std::move(*text), name);
}

// The clipboard or the primary selection: its links when it holds links (link files
// are read as on the command line), else its text.
bool readClipboard(SharedContent& content, QClipboard::Mode mode, std::unique_ptr<QGuiApplication>& app,
                   char* program) {
    const char* name = mode == QClipboard::Selection ? "the selection" : "the clipboard";
    if (!app && std::getenv("WAYLAND_DISPLAY"))
        if (auto read = readThroughClipboardTools(content, mode, name)) return *read;
    if (!app) {
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
            warn(std::string("no display to read ") + name + " from");
            return false;
        }
        if (std::getenv("DISPLAY")) {
            // A Wayland compositor gives the clipboard and the selection only to the window
            // in front, which this program never has; its X server (XWayland) gives them
            // to any client, and an X11 session is one already.
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        } else {
            warn(std::string("this Wayland session offers no clipboard tools and has no X server (XWayland), "
                             "and it gives ") +
                 name + " only to the window in front: it cannot be read from here");
            return false;
        }
        static int argc = 1;
        static char* argv[] = {program, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (mode == QClipboard::Selection && !clipboard->supportsSelection()) {
        warn("this desktop has no primary selection");
        return false;
    }
    const QMimeData* data = clipboard->mimeData(mode);
    if (!data) return true;
    if (data->hasUrls()) {
        for (const QUrl& url : data->urls())
            content.addItem(url.toString(QUrl::FullyEncoded).toStdString(), workingDirectory());
        return true;
    }
    if (data->hasText()) return addText(content, data->text().toStdString(), name);
    return true;
}

// The application of the active window, as the desktop entries name it.
std::optional<std::string> frontmostSource() {
    auto front = DesktopPlatform::current().workspace()->frontmostApplication();
    if (!front) return std::nullopt;
    return front->desktopID;
}

void beep() { DesktopPlatform::current().bell(); }

// `quillgate URL` beside this program, else on PATH: it hands the URL to the running
// instance or starts one. Its parent, this process, is the sender it names.
int handOver(const std::string& url) {
    std::string program = "quillgate";
    std::error_code ec;
    auto self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        auto sibling = self.parent_path() / "quillgate";
        if (::access(sibling.c_str(), X_OK) == 0) program = sibling.string();
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        warn(std::string("cannot start quillgate: ") + std::strerror(errno));
        return 1;
    }
    if (child == 0) {
        const char* argv[] = {program.c_str(), url.c_str(), nullptr};
        ::execvp(argv[0], const_cast<char* const*>(argv));
        std::fprintf(stderr, "quillgate-share: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR) {
            warn(std::string("lost quillgate: ") + std::strerror(errno));
            return 1;
        }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
    if (!(WIFEXITED(status) && WEXITSTATUS(status) == 127)) warn("QuillGate did not take the links");
    return 1;
}

}  // namespace

// `quillgate-share [--pick] [--clipboard] [--selection] [ITEM...]`: one command URL
// made of everything shared, handed to QuillGate.
int main(int argc, char** argv) {
    bool pick = false;
    bool items = false;
    std::vector<std::string> arguments(argv + 1, argv + argc);
    for (const auto& argument : arguments) {
        if (items || argument == "-" || argument.empty() || argument[0] != '-') continue;
        if (argument == "--") {
            items = true;
        } else if (argument == "-h" || argument == "--help") {
            std::fputs(usage, stdout);
            return 0;
        } else if (argument == "--version") {
            std::printf("quillgate-share %s\n", QG_VERSION);
            return 0;
        } else if (argument == "--pick") {
            pick = true;
        } else if (argument != "--clipboard" && argument != "--selection") {
            warn("unknown option: " + argument);
            std::fputs("Try 'quillgate-share --help' for more information.\n", stderr);
            return 2;
        }
    }

    SharedContent content;
    std::unique_ptr<QGuiApplication> app;
    const std::string here = workingDirectory();
    bool readInput = false;
    items = false;
    for (const auto& argument : arguments) {
        if (!items && argument == "--") {
            items = true;
        } else if (!items && argument == "-") {
            if (readInput) continue;  // standard input is read once
            readInput = true;
            readStandardInput(content);
        } else if (!items && argument == "--clipboard") {
            readClipboard(content, QClipboard::Clipboard, app, argv[0]);
        } else if (!items && argument == "--selection") {
            readClipboard(content, QClipboard::Selection, app, argv[0]);
        } else if (items || argument.empty() || argument[0] != '-') {
            if (Unicode::isValidUTF8(argument))
                content.addItem(argument, here);
            else
                warn("an argument that is not UTF-8 text is left out");
        }
    }

    auto url = content.commandURL(pick ? "pick" : "open", frontmostSource());
    if (!url) {
        warn("nothing to share");
        beep();
        return 1;
    }
    return handOver(*url);
}
