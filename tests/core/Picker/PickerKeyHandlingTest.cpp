/*
 * Puts key presses together with a picker situation into decide and checks which effect comes back
 * and whether the key is consumed or passed on. Most tests build a Situation by hand, change the
 * few fields that matter and read the effect out of the decision with is or as. One test closes
 * the loop on a real PickerState: a fresh situation is taken for each key, decide picks the
 * effect, and apply carries it out before the next key. The last test covers keyCode, which
 * settles the key code that decide is given.
 */
#include "Picker/PickerKeyHandling.hpp"

#include "support/PickerFixtures.hpp"

#include <gtest/gtest.h>

using namespace qg;
using namespace qg::PickerKeyHandling;
namespace E = qg::PickerKeyHandling::Effect;

namespace {

// The same text goes into both character fields of KeyPress, so a press where the two differ can't
// be built with this helper.
KeyPress key(std::uint16_t code, std::string chars = {}, Flags flags = {}) { return {code, chars, chars, flags}; }
// Takes one char, so multi-byte characters such as the Cyrillic ones go through key with a string
// instead.
KeyPress letter(char c, std::uint16_t code = 0, Flags flags = {}) { return key(code, std::string(1, c), flags); }
Flags cmd() { return Flags{.command = true}; }
Flags opt() { return Flags{.option = true}; }
Flags shift() { return Flags{.shift = true}; }

// rowCount equals visibleCount, so no rows are hidden until a test raises rowCount.
Situation plain(int visible = 3) {
    Situation s;
    s.visibleCount = visible;
    s.rowCount = visible;
    s.collapsedLimit = 6;
    return s;
}

// Copies the effect out, so the result can outlive the temporary Decision it is read from; it is
// empty when the decision holds another effect.
template <class T>
std::optional<T> as(const Decision& d) {
    if (auto* effect = std::get_if<T>(&d.action)) return *effect;
    return std::nullopt;
}
template <class T>
bool is(const Decision& d) {
    return std::holds_alternative<T>(d.action);
}

// These are places on the keyboard; the character typed is passed separately, since the layout
// decides it.
constexpr std::uint16_t digit3 = 20, digit4 = 21, letterG = 5, letterM = 46;

}  // namespace

// The digit counts from 1 and rowPosition from 0, so a 3 gives position 2. Option asks for a rule
// and Shift for private mode, and neither changes the row.
TEST(PickerKeyHandling, DigitsChooseVisibleRowsWithModifiers) {
    struct Case {
        Flags flags;
        bool makeRule, privateMode;
    } cases[] = {{{}, false, false}, {opt(), true, false}, {shift(), false, true}};
    for (const auto& c : cases) {
        auto d = decide(key(digit3, "3", c.flags), plain(3));
        ASSERT_TRUE(d.consumed);
        auto choose = as<E::Choose>(d);
        ASSERT_TRUE(choose.has_value());
        EXPECT_EQ(choose->rowPosition, 2);
        EXPECT_EQ(choose->makeRule, c.makeRule);
        EXPECT_EQ(choose->privateMode, c.privateMode);
    }
    EXPECT_FALSE(decide(key(digit4, "4"), plain(3)).consumed);           // no fourth row: passed on
    EXPECT_FALSE(is<E::SetFilter>(decide(key(digit4, "4"), plain(3))));  // digits never filter
}

TEST(PickerKeyHandling, TypingFiltersAndEscapeClearsThenCancels) {
    auto s = plain(5);
    // decide leaves the situation as it is and SetFilter carries the whole new text, not the typed
    // letter, so the test writes s.filter itself between keys: "g" plus m gives "gm".
    auto d = decide(letter('g', letterG), s);
    ASSERT_TRUE(is<E::SetFilter>(d));
    EXPECT_EQ(as<E::SetFilter>(d)->text, "g");
    s.filter = "g";
    EXPECT_EQ(as<E::SetFilter>(decide(letter('m', letterM), s))->text, "gm");
    s.filter = "gm";
    EXPECT_EQ(as<E::SetFilter>(decide(key(Key::deleteKey, "\x7f"), s))->text, "g");
    // The é takes more than one byte in UTF-8, and one delete has to remove all of them; taking
    // off a single byte would leave broken text.
    s.filter = "gé";
    EXPECT_EQ(as<E::SetFilter>(decide(key(Key::deleteKey, "\x7f"), s))->text, "g");
    EXPECT_EQ(as<E::SetFilter>(decide(key(Key::escape, "\x1b"), s))->text, "");
    s.filter.clear();
    EXPECT_TRUE(is<E::Cancel>(decide(key(Key::escape, "\x1b"), s)));
    // With an empty filter there is nothing to delete, so the key is passed on.
    EXPECT_FALSE(decide(key(Key::deleteKey, "\x7f"), s).consumed);

    // The code stays 0 throughout, so only the text decides what may start a filter: a few signs
    // found in names and addresses, the space, and letters beyond ASCII.
    for (std::string text : {"-", ".", "@", " ", "ж"}) {
        EXPECT_TRUE(is<E::SetFilter>(decide(key(0, text), plain()))) << text;
    }
    for (std::string text : {"!", "/", "ab", ""}) EXPECT_FALSE(decide(key(0, text), plain()).consumed) << text;
    EXPECT_FALSE(is<E::SetFilter>(decide(letter('g', letterG, opt()), plain())));
    EXPECT_FALSE(is<E::SetFilter>(decide(letter('g', letterG, Flags{.control = true}), plain())));
}

TEST(PickerKeyHandling, MovingPastTheCollapsedLimitExpands) {
    // Four of eight rows show. Down from 3 lands on 4, which is hidden, so the move also expands.
    // Up from 0 wraps to the last of all rows, 8 - 1 = 7, and expands too. While filtering, the
    // wrap counts visible rows only, 4 - 1 = 3, and nothing expands.
    Situation s = plain(4);
    s.rowCount = 8;
    s.collapsedLimit = 4;
    s.selected = 3;
    auto down = as<E::Move>(decide(key(Key::down), s));
    ASSERT_TRUE(down.has_value());
    EXPECT_EQ(down->selected, 4);
    EXPECT_TRUE(down->expand);
    s.selected = 0;
    auto up = as<E::Move>(decide(key(Key::up), s));
    EXPECT_EQ(up->selected, 7);
    EXPECT_TRUE(up->expand);
    s.filtering = true;  // filtered: wraps among the matches
    auto wrap = as<E::Move>(decide(key(Key::up), s));
    EXPECT_EQ(wrap->selected, 3);
    EXPECT_FALSE(wrap->expand);
}

TEST(PickerKeyHandling, EditingATextField) {
    // Keys that move the caret or type text belong to the field and come back unconsumed, digits
    // and the question mark included. Down, Return and keypad Enter still work on the list, and
    // Escape ends the editing instead of cancelling the picker.
    Situation s = plain(3);
    s.editing = true;
    s.selected = 1;
    EXPECT_FALSE(decide(key(Key::left), s).consumed);
    EXPECT_FALSE(decide(key(Key::right), s).consumed);
    EXPECT_FALSE(decide(key(digit3, "3"), s).consumed);
    EXPECT_FALSE(decide(letter('g', letterG), s).consumed);
    EXPECT_FALSE(decide(key(0, "?"), s).consumed);
    EXPECT_TRUE(is<E::Move>(decide(key(Key::down), s)));
    auto choose = as<E::Choose>(decide(key(Key::returnKey, "\r"), s));
    ASSERT_TRUE(choose.has_value());
    EXPECT_EQ(choose->rowPosition, 1);
    EXPECT_TRUE(is<E::Choose>(decide(key(Key::keypadEnter, "\x03"), s)));
    EXPECT_TRUE(is<E::EndEditing>(decide(key(Key::escape), s)));

    // Command: the field's own shortcuts go on; the picker's still work.
    for (auto [code, ch] : {std::pair{0, "a"}, {9, "v"}, {7, "x"}, {6, "z"}}) {
        // The first pair is spelled out to give the list its type; its codes are int, hence the
        // cast.
        EXPECT_FALSE(decide(key(static_cast<std::uint16_t>(code), ch, cmd()), s).consumed) << ch;
    }
    EXPECT_TRUE(is<E::SetOpenIn>(decide(key(Key::n, "n", cmd()), s)));
    EXPECT_TRUE(is<E::EditURL>(decide(key(Key::l, "l", cmd()), s)));
    // Command-C is shared with the field: the picker takes it only while no text is selected
    // there.
    EXPECT_TRUE(is<E::CopyURL>(decide(key(Key::c, "c", cmd()), s)));
    s.textSelected = true;
    EXPECT_FALSE(decide(key(Key::c, "c", cmd()), s).consumed);  // the field copies its selection
}

TEST(PickerKeyHandling, CommandShortcuts) {
    Situation s = plain();
    s.openIn = OpenIn::currentTab;
    // N steps on to the next way of opening, while T and R name theirs outright: R on the current
    // tab stays there, so it sets and doesn't toggle.
    EXPECT_EQ(as<E::SetOpenIn>(decide(key(Key::n, "n", cmd()), s))->value, OpenIn::newTab);
    EXPECT_EQ(as<E::SetOpenIn>(decide(key(Key::t, "t", cmd()), s))->value, OpenIn::newTab);
    EXPECT_EQ(as<E::SetOpenIn>(decide(key(Key::r, "r", cmd()), s))->value, OpenIn::currentTab);
    EXPECT_TRUE(is<E::CycleDuration>(decide(key(Key::d, "d", cmd()), s)));
    EXPECT_TRUE(is<E::ToggleSiteInfo>(decide(key(Key::i, "i", cmd()), s)));
    EXPECT_TRUE(is<E::ToggleHelp>(decide(key(44, "?", shift()), s)));

    // Caps Lock (or any other modifier) with Command: not ours.
    Flags caps = cmd();
    caps.capsLock = true;
    // Puts the open-windows list on offer, so that W isn't passed on merely for want of one.
    s.showOpenWindows = true;
    for (auto code : {Key::w, Key::i, Key::n, Key::d, Key::c}) EXPECT_FALSE(decide(key(code, "x", caps), s).consumed);
}

TEST(PickerKeyHandling, ShortcutsOfWhatTheSystemCannotDoAreNotTheirs) {
    Situation s = plain();
    s.currentTabOffered = false;
    s.siteInfoOffered = false;
    s.openIn = OpenIn::newWindow;
    // N goes from new window over current tab to new tab and round again. Without the current tab,
    // only the other two take turns.
    EXPECT_EQ(as<E::SetOpenIn>(decide(key(Key::n, "n", cmd()), s))->value, OpenIn::newTab);  // skips the current tab
    s.openIn = OpenIn::newTab;
    EXPECT_EQ(as<E::SetOpenIn>(decide(key(Key::n, "n", cmd()), s))->value, OpenIn::newWindow);
    EXPECT_FALSE(decide(key(Key::r, "r", cmd()), s).consumed);
    EXPECT_FALSE(decide(key(Key::i, "i", cmd()), s).consumed);
    EXPECT_FALSE(decide(key(Key::w, "w", cmd()), s).consumed);  // no open-windows list on offer
}

TEST(PickerKeyHandling, CommandWByLayout) {
    // The typed letter counts first: a "w" closes the list wherever its key sits, and another
    // Latin letter on W's key does not. A letter of another script can't name the shortcut, so
    // there the key's position decides.
    Situation s = plain();
    s.showOpenWindows = true;
    EXPECT_TRUE(is<E::CloseWindowsList>(decide(key(Key::w, "w", cmd()), s)));
    EXPECT_TRUE(is<E::CloseWindowsList>(decide(key(Key::w, "ц", cmd()), s)));   // Cyrillic layout
    EXPECT_FALSE(is<E::CloseWindowsList>(decide(key(Key::w, "z", cmd()), s)));  // another Latin letter
    EXPECT_TRUE(is<E::CloseWindowsList>(decide(key(6, "w", cmd()), s)));        // "w" elsewhere on the keyboard
    s.showOpenWindows = false;
    EXPECT_FALSE(decide(key(Key::w, "w", cmd()), s).consumed);
}

TEST(PickerKeyHandling, FocusedOpenWindowsListTakesEveryKey) {
    Situation s = plain();
    s.showOpenWindows = s.openWindowsPresent = s.windowsFocused = true;
    s.windowEntries = 2;
    s.windowSelected = 1;
    EXPECT_EQ(as<E::ChooseWindow>(decide(key(Key::returnKey), s))->entry, 1);
    EXPECT_TRUE(is<E::ToggleOpenWindows>(decide(key(Key::escape), s)));
    EXPECT_EQ(as<E::MoveInWindows>(decide(key(Key::up), s))->by, -1);
    // The key is consumed with no effect, so a letter or digit typed in the list neither filters
    // nor chooses a row behind it.
    auto typed = decide(letter('g', letterG), s);
    EXPECT_TRUE(typed.consumed);
    EXPECT_TRUE(is<E::None>(typed));
    EXPECT_TRUE(is<E::None>(decide(key(digit3, "3"), s)));
    // With no entries Return has nothing to choose, so windowSelected, still 1, must not be used.
    s.windowEntries = 0;
    EXPECT_TRUE(is<E::Beep>(decide(key(Key::returnKey), s)));
    // An inactive picker passes keys on even while the list has the focus.
    s.active = false;
    EXPECT_FALSE(decide(key(Key::returnKey), s).consumed);
}

TEST(PickerKeyHandling, ApplyingToAState) {
    using namespace qg::pickerfixtures;
    AppSettings settings;
    settings.pickerVisibleCount = 4;
    PickerState state(request("https://example.com/", 8), environment(settings));
    state.setSelected(3);
    auto press = [&](KeyPress k) {
        // Takes a new situation for each key, because apply has changed the state since the last
        // one; an old one would decide on a stale selection or filter.
        auto d = decide(k, situation(state, false, false));
        PickerKeyHandling::apply(d.action, state);
        return d;
    };
    // Rows 0 to 3 of eight show, so down from 3 has to expand the list to reach 4.
    press(key(Key::down));
    EXPECT_TRUE(state.expanded());
    EXPECT_EQ(state.selected(), 4);
    press(letter('f', 3));
    press(letter('i', Key::i));
    EXPECT_EQ(state.filter(), "fi");
    EXPECT_EQ(state.selected(), 0);
    EXPECT_EQ(state.visibleRows().size(), 2u);  // Firefox and Firefox (private)
    // Left steps back from the first remember choice and wraps round to the last, which is the
    // pattern here.
    press(key(Key::left));
    EXPECT_EQ(state.currentChoice(), PickerState::RememberChoice::pattern);
    EXPECT_FALSE(press(key(digit3, "3")).consumed);  // no third match
    auto chosen = press(key(19, "2"));
    ASSERT_TRUE(is<E::Choose>(chosen));
    // A digit counts among the matches, not among all rows: 2 means position 1 of the two matches,
    // whose row has the id 6.
    EXPECT_EQ(state.visibleRows()[static_cast<size_t>(as<E::Choose>(chosen)->rowPosition)].id, 6);
}

TEST(PickerKeyHandling, KeysAreReadByWhatTheKeymapNamesBeforeTheirPosition) {
    constexpr std::uint16_t r = Key::r, digit1 = 18, w = Key::w;
    struct Case {
        // The first two are the arguments of keyCode and the third the expected answer: the named
        // code wins, the position is the fallback, and with neither there is no code.
        std::optional<std::uint16_t> position, named, read;
        const char* what;
    };
    const Case cases[] = {
        {digit1, r, r, "a typing tool's R on the digit row's first key"},
        {Key::escape, 19, 19, "a virtual keyboard's 2 where Escape sits"},
        {w, std::nullopt, w, "a Cyrillic letter at W's place"},
        {digit1, std::nullopt, digit1, "the & of a French digit row"},
        {std::nullopt, Key::returnKey, Key::returnKey, "a key without a known position"},
        {std::nullopt, std::nullopt, std::nullopt, "neither"},
    };
    for (const auto& c : cases) EXPECT_EQ(keyCode(c.position, c.named), c.read) << c.what;

    // The letters typed by such a tool filter the list instead of choosing a row.
    auto typed = decide(letter('r', *keyCode(digit1, r)), plain());
    ASSERT_TRUE(as<E::SetFilter>(typed));
    EXPECT_EQ(as<E::SetFilter>(typed)->text, "r");
}
