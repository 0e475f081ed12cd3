/*
 * Checks how a keymap text is told to be a physical keyboard's or not. Each row hands a whole XKB
 * keymap, or a text that is none, to the classifier; the rows built by the helper differ only in
 * the key at keycode 9, the lowest code they use.
 */
#include "app/Platform/KeymapKind.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace qg;

namespace {

// A keymap of two keys, the first named and given as SYMBOLS.
std::string keymap(const std::string& firstKey, const std::string& symbols) {
    return "xkb_keymap {\n"
           "xkb_keycodes \"test\" { minimum = 8; maximum = 255; <" +
           firstKey + "> = 9; <K2> = 10; };\n" +
           "xkb_types \"test\" { include \"complete\" };\n"
           "xkb_compat \"test\" { include \"complete\" };\n"
           "xkb_symbols \"test\" { key <" +
           firstKey + "> { [ " + symbols + " ] }; key <K2> { [ ampersand, 1 ] }; };\n};\n";
}

}  // namespace

TEST(KeymapKind, APhysicalKeymapHasEscapeAtTheFirstPlace) {
    struct Case {
        const char* name;
        std::string text;
        bool physical;
    };
    // Keycode 9 is evdev's Escape, 1, plus XKB's offset of 8, so Escape there gives true. A key
    // only at 38, broken text and empty text must all give false.
    const Case cases[] = {
        {"a keyboard's", keymap("ESC", "Escape"), true},
        // A typing tool numbers the symbols it types from 9.
        {"a typing tool's period", keymap("K1", "period"), false},
        {"a typing tool's x", keymap("K1", "x"), false},
        {"no key at 9",
         "xkb_keymap { xkb_keycodes \"t\" { minimum = 8; maximum = 255; <A> = 38; }; "
         "xkb_types \"t\" { include \"complete\" }; xkb_compat \"t\" { include \"complete\" }; "
         "xkb_symbols \"t\" { key <A> { [ a ] }; }; };",
         false},
        {"no keymap", "not a keymap", false},
        {"nothing", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(KeymapKind::isPhysical(c.text), c.physical) << c.name;
}
