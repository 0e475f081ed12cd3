/*
 * Tests the removal of tracking parameters from a link on the clipboard, first the functions that
 * judge types and text, then the watcher that applies them. A fake clipboard replaces the
 * system's: a test copies something, calls check() and looks at the outcome and at what was
 * written back. The change counter ties them together, as it tells the watcher whether there is a
 * new copy to look at. A watcher notes the counter when it is built, so a copy must follow its
 * construction to be noticed.
 */
#include "LinkPrep/ClipboardCleaning.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace qg;
using testing::ElementsAre;
using Kind = ClipboardWatcher::Outcome::Kind;

namespace {

// A clipboard whose content and privacy are set by the test; `during` runs inside the
// web-link detection, as content copied by the user while the check waits.
struct FakeClipboard : ClipboardAccess {
    // Raised by copy() and by write() alike, so the watcher's own writes also show up as changes.
    int64_t count = 1;
    std::vector<std::string> kinds{"text/plain"};
    std::optional<std::string> text;
    ClipboardReadPolicy policy = ClipboardReadPolicy::allowed;
    bool webURL = true;
    std::function<void()> during;
    // Collects the text/plain value of successive writes, while `written` holds all flavours of
    // the latest write only.
    std::vector<std::string> writes;
    std::vector<ClipboardFlavour> written;
    std::map<std::string, std::string> forms;  // the content in its types besides plain text
    // Counts readString() calls but not read(type).
    int reads = 0;

    // Leaves `forms` alone: a test that copies twice must replace or clear them itself, or the
    // forms of the first copy are still served with the second.
    void copy(std::string value, std::vector<std::string> types = {"text/plain"}) {
        text = std::move(value);
        kinds = std::move(types);
        ++count;
    }
    int64_t changeCount() override { return count; }
    std::vector<std::string> types() override { return kinds; }
    ClipboardReadPolicy readPolicy() override { return policy; }
    bool looksLikeWebURL() override {
        // Runs before the answer is returned, so a change made here falls in the middle of a
        // check, after the watcher has seen the new copy and before it could write.
        if (during) during();
        return webURL;
    }
    std::optional<std::string> readString() override {
        ++reads;
        return text;
    }
    std::optional<std::string> read(const std::string& type) override {
        // A type can be listed in `kinds` and still have no bytes here, which is how a test plays
        // a program that offers a form but no longer hands it over.
        auto found = forms.find(type);
        return found == forms.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    // Replaces the whole content, as a clipboard write does: types that are not among the flavours
    // are gone afterwards. The returned count equals what changeCount() gives next, so a caller
    // can tell its own write from a later copy.
    int64_t write(const std::vector<ClipboardFlavour>& flavours) override {
        written = flavours;
        kinds.clear();
        for (const auto& flavour : flavours) {
            kinds.push_back(flavour.type);
            // The comma keeps both actions under the if. A write without text/plain leaves `text`
            // as it was.
            if (flavour.type == "text/plain") writes.push_back(flavour.bytes), text = flavour.bytes;
        }
        return ++count;
    }
};

}  // namespace

namespace qg {
// GoogleTest finds these printers by argument-dependent lookup, so they have to be in the
// namespace of the types they print.
void PrintTo(const ClipboardWatcher::Outcome& outcome, std::ostream* os) {
    *os << ClipboardOutcomes::text(outcome.kind) << " " << testing::PrintToString(outcome.removed);
}
// PrintToString quotes and escapes the bytes, which keeps line ends and the zero bytes of UTF-16
// visible in a failure message.
void PrintTo(const ClipboardFlavour& flavour, std::ostream* os) {
    *os << flavour.type << ": " << testing::PrintToString(flavour.bytes);
}
}  // namespace qg

TEST(ClipboardCleaning, CanRewriteOnlyPlainLinkContent) {
    // A single type outside the known text and link forms is enough to refuse, because a rewrite
    // would lose that content. That is why text/uri-list passes alone but not beside a file
    // manager's own type. An empty list is refused too.
    const struct {
        std::vector<std::string> types;
        bool expected;
    } cases[] = {
        {{}, false},
        {{"text/plain"}, true},
        {{"public.utf8-plain-text", "public.url"}, true},
        {{"UTF8_STRING", "TEXT", "STRING", "text/plain;charset=utf-8"}, true},
        // a GTK program's text
        {{"UTF8_STRING", "COMPOUND_TEXT", "TEXT", "STRING", "text/plain;charset=utf-8", "text/plain"}, true},
        {{"text/uri-list"}, true},  // a link without its plain text: read from the list
        // a file manager's copy of files
        {{"text/uri-list", "x-special/gnome-copied-files", "text/plain"}, false},
        {{"text/plain", "text/html"}, false},
        {{"text/plain", "image/png"}, false},
        {{"text/plain", "x-kde-passwordManagerHint"}, false},
        {{"public.utf8-plain-text", "org.nspasteboard.ConcealedType"}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClipboardCleaning::canRewrite(c.types), c.expected) << testing::PrintToString(c.types);
}

TEST(ClipboardCleaning, CleansOneTrackedWebLinkOnly) {
    // No value means there is nothing to rewrite, whether the text is no single web link or the
    // link has no tracking. Surrounding white space is trimmed, the scheme is recognised in
    // capitals but kept as typed, and the question mark goes with the last parameter. The final
    // entry is 36 + 8192 = 8228 characters long and stays untouched despite its utm_source, since
    // overlong text is not cleaned.
    const struct {
        std::string text;
        std::optional<std::string> cleaned;
    } cases[] = {
        {"https://example.com/a?utm_source=x&id=1", "https://example.com/a?id=1"},
        {"  https://example.com/a?fbclid=1\n\n", "https://example.com/a"},
        {"HTTP://example.com/?gclid=1", "HTTP://example.com/"},
        {"https://example.com/a?id=1", std::nullopt},
        {"ftp://example.com/a?utm_source=x", std::nullopt},
        {"see https://example.com/a?utm_source=x", std::nullopt},
        {"https://a.com/?utm_source=x https://b.com/?utm_source=y", std::nullopt},
        {"mailto:a@example.com?utm_source=x", std::nullopt},
        {"", std::nullopt},
        {"https://example.com/?utm_source=x&q=" + std::string(8192, 'a'), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ClipboardCleaning::cleaned(c.text), c.cleaned) << c.text;
    // ElementsAre also fixes the order of the removed names, here the order they have in the link.
    EXPECT_THAT(ClipboardCleaning::clean("https://example.com/?utm_source=x&fbclid=y")->removed,
                ElementsAre("utm_source", "fbclid"));
}

TEST(ClipboardWatcher, LeavesWhatWasThereAtStartAndCleansALaterCopy) {
    FakeClipboard board;
    // Copied before the watcher exists: the count goes from 1 to 2, the watcher starts from 2, and
    // the first check finds no change.
    board.copy("https://example.com/?utm_source=x");
    ClipboardWatcher watcher(board);
    EXPECT_EQ(watcher.check().kind, Kind::unchanged);
    // The text is the same as before, so only the count, now 3, marks this as a new copy. Cleaning
    // it raises the count to 4, which the last check must not take for another copy.
    board.copy("https://example.com/?utm_source=x");
    EXPECT_EQ(watcher.check(),
              (ClipboardWatcher::Outcome{Kind::cleaned, ClipboardReadPolicy::allowed, {"utm_source"}}));
    EXPECT_THAT(board.writes, ElementsAre("https://example.com/"));
    // Its own write is not taken for a new copy.
    EXPECT_EQ(watcher.check().kind, Kind::unchanged);
    EXPECT_EQ(board.writes.size(), 1u);
}

TEST(ClipboardWatcher, OutcomesOfOneCopy) {
    // This link would be cleaned in a plain copy, so in the cases that use it the outcome comes
    // from the one condition they change.
    const std::string tracked = "https://example.com/?utm_source=x";
    const struct {
        const char* name;
        std::function<void(FakeClipboard&)> setUp;
        Kind expected;
    } cases[] = {
        {"no tracking", [](FakeClipboard& b) { b.copy("https://example.com/?id=1"); }, Kind::noTracking},
        {"words around a link", [&](FakeClipboard& b) { b.copy("look " + tracked); }, Kind::noTracking},
        {"no text", [&](FakeClipboard& b) { b.copy(tracked), b.text.reset(); }, Kind::noTracking},
        {"rich text",
         [&](FakeClipboard& b) {
             b.copy(tracked, {"text/plain", "text/html"});
         },
         Kind::otherContent},
        {"password manager",
         [&](FakeClipboard& b) {
             b.copy(tracked, {"text/plain", "x-kde-passwordManagerHint"});
         },
         Kind::otherContent},
        {"not a web link", [&](FakeClipboard& b) { b.copy(tracked), b.webURL = false; }, Kind::notURL},
        {"copied again meanwhile", [&](FakeClipboard& b) { b.copy(tracked), b.during = [&b] { ++b.count; }; },
         Kind::unchanged},
    };
    for (const auto& c : cases) {
        FakeClipboard board;
        // Has to come before setUp, or the copy would count as content that was there at the
        // start.
        ClipboardWatcher watcher(board);
        c.setUp(board);
        // In the last case the copy raises the count to 2 and `during` raises it to 3 within the
        // check. The watcher then gives up, because writing would overwrite what the user has just
        // copied.
        EXPECT_EQ(watcher.check().kind, c.expected) << c.name;
        EXPECT_TRUE(board.writes.empty()) << c.name;
    }
}

TEST(ClipboardWatcher, BlockedChangeIsNotLookedAtAgain) {
    for (auto policy : {ClipboardReadPolicy::wouldAsk, ClipboardReadPolicy::denied}) {
        FakeClipboard board;
        ClipboardWatcher watcher(board);
        board.copy("https://example.com/?utm_source=x");
        board.policy = policy;
        EXPECT_EQ(watcher.check(), (ClipboardWatcher::Outcome{Kind::blocked, policy, {}}));
        board.policy = ClipboardReadPolicy::allowed;
        // The blocked check has used up this change. Allowing access later does not bring it back;
        // only a new copy would be looked at.
        EXPECT_EQ(watcher.check().kind, Kind::unchanged);
        // The policy is consulted before the text, so a blocked check never gets as far as reading
        // it.
        EXPECT_EQ(board.reads, 0);
        EXPECT_TRUE(board.writes.empty());
    }
}

TEST(ClipboardWatcher, KeepsEveryFormOfTheCopyCleaned) {
    // UTF-16 as a browser writes a URL with its title.
    auto utf16 = [](std::string_view text) {
        std::string bytes;
        // The braces make a string of two bytes, the character and a zero, so "h" becomes 68 00.
        // This is little-endian UTF-16 for ASCII text only.
        for (char c : text) bytes += std::string{c, '\0'};
        return bytes;
    };
    FakeClipboard board;
    ClipboardWatcher watcher(board);
    const std::string link = "https://example.com/a?utm_source=x&id=7";
    // The spaces and line end around the link are there to show that the plain text forms are
    // written back trimmed.
    board.copy(" " + link + "\n",
               {"text/plain", "UTF8_STRING", "text/uri-list", "text/x-moz-url", "chromium/x-source-url"});
    // UTF8_STRING is offered but has no entry here; its clean value below comes from the plain
    // text.
    board.forms = {{"text/uri-list", "# copied\r\n" + link + "\r\n"},
                   {"text/x-moz-url", utf16(link + "\nExample page")},
                   {"chromium/x-source-url", "https://example.com/from?utm_source=y"}};
    EXPECT_EQ(watcher.check().kind, Kind::cleaned);
    const std::string clean = "https://example.com/a?id=7";
    // Flavours are written in the order the types were offered. Within a form only the link
    // changes: the comment line, the CRLF ends and the page title stay.
    EXPECT_THAT(board.written,
                ElementsAre(ClipboardFlavour{"text/plain", clean}, ClipboardFlavour{"UTF8_STRING", clean},
                            ClipboardFlavour{"text/uri-list", "# copied\r\n" + clean + "\r\n"},
                            ClipboardFlavour{"text/x-moz-url", utf16(clean + "\nExample page")},
                            // the page it came from is no copied link: it stays as it was
                            ClipboardFlavour{"chromium/x-source-url", "https://example.com/from?utm_source=y"}));

    // Forms the copying program no longer hands over: rebuilt where their layout is
    // known, else left out.
    board.copy(link, {"text/plain", "text/uri-list", "text/x-moz-url", "chromium/x-source-url"});
    // Without this the forms of the first copy would still be served and nothing would have to be
    // rebuilt.
    board.forms.clear();
    EXPECT_EQ(watcher.check().kind, Kind::cleaned);
    // A rebuilt URI list is the link with CRLF, and a rebuilt text/x-moz-url uses the link as its
    // own title. The source page cannot be derived from the link, so that form is dropped.
    EXPECT_THAT(board.written,
                ElementsAre(ClipboardFlavour{"text/plain", clean}, ClipboardFlavour{"text/uri-list", clean + "\r\n"},
                            ClipboardFlavour{"text/x-moz-url", utf16(clean + "\n" + clean)}));
}

TEST(ClipboardWatcher, CleansALinkOfferedInOneFormOnly) {
    const std::string tracked = "https://example.com/a?utm_source=x&id=7", clean = "https://example.com/a?id=7";
    const struct {
        const char* name;
        std::string type;
        std::string bytes;
        std::vector<ClipboardFlavour> written;  // nothing when left alone
    } cases[] = {
        {"plain text in UTF-8", "text/plain;charset=utf-8", tracked, {{"text/plain;charset=utf-8", clean}}},
        {"a URI list", "text/uri-list", tracked + "\r\n", {{"text/uri-list", clean + "\r\n"}}},
        {"a URI list with a comment",
         "text/uri-list",
         "# Example\n" + tracked + "\n",
         {{"text/uri-list", "# Example\n" + clean + "\n"}}},
        // Files copied in a file manager are URI lists too: no web link in them is cleaned.
        {"a file", "text/uri-list", "file:///home/u/a.html?utm_source=x\r\n", {}},
        {"two links", "text/uri-list", tracked + "\r\n" + tracked + "&b=1\r\n", {}},
    };
    for (const auto& c : cases) {
        FakeClipboard board;
        ClipboardWatcher watcher(board);
        board.copy(c.bytes, {c.type});
        // copy() has stored the bytes as plain text as well. Clearing them makes the watcher
        // depend on the URI list alone.
        if (c.type != "text/plain;charset=utf-8") board.text.reset();  // no plain text to read
        board.forms = {{c.type, c.bytes}};
        watcher.check();
        // Each case has a fresh clipboard, so an empty `written` proves that no write took place.
        EXPECT_EQ(board.written, c.written) << c.name;
    }
}

TEST(ClipboardWatcher, CleansTheX11TextFormOfAGtkCopy) {
    const std::vector<std::string> gtkTypes{"text/plain", "COMPOUND_TEXT", "text/plain;charset=utf-8"};
    FakeClipboard board;
    ClipboardWatcher watcher(board);
    board.copy("https://example.com/a?utm_source=x", gtkTypes);
    // For an ASCII link the X11 form has the same bytes as the plain text, so it can be written
    // back cleaned.
    board.forms = {{"COMPOUND_TEXT", "https://example.com/a?utm_source=x"}};
    EXPECT_EQ(watcher.check().kind, Kind::cleaned);
    EXPECT_THAT(board.written, ElementsAre(ClipboardFlavour{"text/plain", "https://example.com/a"},
                                           ClipboardFlavour{"COMPOUND_TEXT", "https://example.com/a"},
                                           ClipboardFlavour{"text/plain;charset=utf-8", "https://example.com/a"}));

    // Beyond ASCII the X11 encoding differs from UTF-8: the form is left out rather than
    // keep the tracked link.
    board.copy("https://bücher.example/a?fbclid=1", gtkTypes);
    EXPECT_EQ(watcher.check().kind, Kind::cleaned);
    // ElementsAre accepts no extra entries, so a COMPOUND_TEXT flavour left in the write would
    // fail here.
    EXPECT_THAT(board.written, ElementsAre(ClipboardFlavour{"text/plain", "https://bücher.example/a"},
                                           ClipboardFlavour{"text/plain;charset=utf-8", "https://bücher.example/a"}));
}
