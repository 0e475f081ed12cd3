#include "app/Picker/PickerKeyEvent.hpp"

#include <QKeyEvent>

#include <gtest/gtest.h>

using namespace qg;

TEST(PickerKeyEvent, ShortcutsStayOnTheirKeysInOtherLayouts) {
    // A Cyrillic layout: the W position still reads as W, the character is its own.
    QKeyEvent cyrillic(QEvent::KeyPress, 0x0446, Qt::ControlModifier, 25, 0, 0, "ц");
    auto press = PickerKeyEvent::keyPress(cyrillic);
    EXPECT_EQ(press.keyCode, 13);
    EXPECT_TRUE(press.flags.commandAlone());
}

TEST(PickerKeyEvent, AVirtualKeyboardsDigitOrEscapeIsWhatItsKeymapNamesIt) {
    // Typing tools and on-screen keyboards bring keymaps of their own: the first key they
    // type sits where Escape does on a real keyboard.
    struct Case {
        int qtKey;
        const char* text;
        std::uint16_t code;
    };
    const Case cases[] = {{Qt::Key_2, "2", 19}, {Qt::Key_Escape, "\x1b", 53}, {Qt::Key_Return, "\r", 36}};
    for (const auto& c : cases) {
        QKeyEvent typed(QEvent::KeyPress, c.qtKey, Qt::NoModifier, 9, 0, 0, c.text);
        EXPECT_EQ(PickerKeyEvent::keyPress(typed).keyCode, c.code) << c.text;
    }
    // Letters of such a keymap sit on the digit row: "r" at the key of 1 is R.
    QKeyEvent r(QEvent::KeyPress, Qt::Key_R, Qt::NoModifier, 10, 0, 0, "r");
    EXPECT_EQ(PickerKeyEvent::keyPress(r).keyCode, 15);
    // A French layout's digit row: the position of 1 is read as 1, not as "&".
    QKeyEvent ampersand(QEvent::KeyPress, Qt::Key_Ampersand, Qt::NoModifier, 10, 0, 0, "&");
    EXPECT_EQ(PickerKeyEvent::keyPress(ampersand).keyCode, 18);
}

TEST(PickerKeyEvent, QtKeysWithoutScanCodes) {
    QKeyEvent three(QEvent::KeyPress, Qt::Key_3, Qt::AltModifier, "3");
    auto press = PickerKeyEvent::keyPress(three);
    EXPECT_EQ(press.keyCode, 20);
    EXPECT_TRUE(press.flags.option);
    EXPECT_EQ(press.characters, "3");

    QKeyEvent keypad(QEvent::KeyPress, Qt::Key_3, Qt::KeypadModifier, "3");
    EXPECT_EQ(PickerKeyEvent::keyPress(keypad).keyCode, 85);

    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, "\x03");
    auto c = PickerKeyEvent::keyPress(copy);
    EXPECT_EQ(c.keyCode, 8);
    EXPECT_EQ(c.charactersIgnoringModifiers, "c");
    EXPECT_TRUE(c.flags.commandAlone());

    QKeyEvent letter(QEvent::KeyPress, Qt::Key_G, Qt::ShiftModifier, "G");
    auto g = PickerKeyEvent::keyPress(letter);
    EXPECT_EQ(g.characters, "G");
    EXPECT_TRUE(g.flags.shift);
}
