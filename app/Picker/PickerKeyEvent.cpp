/*
 * Turns a Qt key event into the KeyPress that PickerKeyHandling works with. The key code comes
 * from the Qt key through fixed tables, and the platform is asked about the scan code only when
 * those have no entry. Modifiers and text are filled in separately, so a press whose key has no
 * code still carries both.
 */
#include "app/Picker/PickerKeyEvent.hpp"

#include "app/Platform/DesktopPlatform.hpp"

#include <QKeyEvent>
#include <QKeySequence>

namespace qg::PickerKeyEvent {
namespace {

// Marks a key without a code; zero can't serve, since it is the code of Key_A.
constexpr std::uint16_t none = 0xFFFF;

// Letters and digits are indexed by their distance from Key_A and Key_0, so table order matters:
// Key_C is index 2 and gives 8. The keypad flag matters only for digits: Key_5 gives 87 with it,
// 23 without.
std::uint16_t fromQtKey(int key, bool keypad) {
    static const std::uint16_t letters[26] = {0,  11, 8,  2,  14, 3, 5,  4,  34, 38, 40, 37, 46,
                                              45, 31, 35, 12, 15, 1, 17, 32, 9,  13, 7,  16, 6};
    static const std::uint16_t digits[10] = {29, 18, 19, 20, 21, 23, 22, 26, 28, 25};
    static const std::uint16_t keypadDigits[10] = {82, 83, 84, 85, 86, 87, 88, 89, 91, 92};
    switch (key) {
    case Qt::Key_Return: return 36;
    case Qt::Key_Enter: return 76;
    case Qt::Key_Escape: return 53;
    case Qt::Key_Backspace: return 51;
    case Qt::Key_Left: return 123;
    case Qt::Key_Right: return 124;
    case Qt::Key_Down: return 125;
    case Qt::Key_Up: return 126;
    default: break;
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return letters[key - Qt::Key_A];
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return keypad ? keypadDigits[key - Qt::Key_0] : digits[key - Qt::Key_0];
    return none;
}

}  // namespace

PickerKeyHandling::KeyPress keyPress(const QKeyEvent& event) {
    PickerKeyHandling::KeyPress press;
    Qt::KeyboardModifiers mods = event.modifiers();
    // Ctrl fills the command flag and Meta the control flag, so later tests of `command` mean
    // Ctrl.
    press.flags.command = mods & Qt::ControlModifier;
    press.flags.option = mods & Qt::AltModifier;
    press.flags.shift = mods & Qt::ShiftModifier;
    press.flags.control = mods & Qt::MetaModifier;
    press.flags.numericPad = mods & Qt::KeypadModifier;
    const auto& platform = DesktopPlatform::current();
    press.flags.capsLock = platform.capsLock(event.nativeModifiers());
    // The key its keymap names, else its position (see PickerKeyHandling::keyCode), which
    // the platform tells only for a physical keyboard's keymap.
    const std::uint16_t named = fromQtKey(event.key(), mods & Qt::KeypadModifier);
    const std::uint16_t position =
        named == none && event.nativeScanCode() != 0 ? platform.keyPosition(event.nativeScanCode()) : none;
    auto known = [](std::uint16_t code) { return code != none ? std::optional(code) : std::nullopt; };
    press.keyCode = PickerKeyHandling::keyCode(known(position), known(named)).value_or(none);

    press.characters = event.text().toStdString();
    // With Ctrl held the text is a control character; the key's own character is its name.
    int key = event.key();
    // Qt's non-character keys, such as Escape and the arrows, start at 0x01000000 and get no name
    // here.
    if (key > 0 && key < 0x01000000) {
        press.charactersIgnoringModifiers = QKeySequence(key).toString().toLower().toStdString();
    }
    // Printable text replaces the key's name. The unsigned cast keeps UTF-8 lead bytes above 0x7F
    // from comparing as negative where char is signed.
    if (!press.flags.command && !press.flags.control && !press.characters.empty() &&
        static_cast<unsigned char>(press.characters[0]) >= 0x20) {
        press.charactersIgnoringModifiers = QString::fromStdString(press.characters).toLower().toStdString();
    }
    return press;
}

}  // namespace qg::PickerKeyEvent
