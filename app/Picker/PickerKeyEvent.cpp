#include "app/Picker/PickerKeyEvent.hpp"

#include <QKeyEvent>
#include <QKeySequence>

#include <unordered_map>

namespace qg::PickerKeyEvent {
namespace {

constexpr std::uint16_t none = 0xFFFF;

const std::unordered_map<quint32, std::uint16_t>& x11Codes() {
    static const std::unordered_map<quint32, std::uint16_t> table{
        {36, 36},
        {104, 76},
        {9, 53},
        {22, 51},
        {113, 123},
        {114, 124},
        {116, 125},
        {111, 126},
        // letters
        {24, 12},
        {25, 13},
        {26, 14},
        {27, 15},
        {28, 17},
        {29, 16},
        {30, 32},
        {31, 34},
        {32, 31},
        {33, 35},
        {38, 0},
        {39, 1},
        {40, 2},
        {41, 3},
        {42, 5},
        {43, 4},
        {44, 38},
        {45, 40},
        {46, 37},
        {52, 6},
        {53, 7},
        {54, 8},
        {55, 9},
        {56, 11},
        {57, 45},
        {58, 46},
        // top-row digits 1 to 9 and 0
        {10, 18},
        {11, 19},
        {12, 20},
        {13, 21},
        {14, 23},
        {15, 22},
        {16, 26},
        {17, 28},
        {18, 25},
        {19, 29},
        // keypad digits 1 to 9 and 0
        {87, 83},
        {88, 84},
        {89, 85},
        {83, 86},
        {84, 87},
        {85, 88},
        {79, 89},
        {80, 91},
        {81, 92},
        {90, 82},
    };
    return table;
}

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

std::uint16_t fromX11(quint32 keycode) {
    auto it = x11Codes().find(keycode);
    return it == x11Codes().end() ? none : it->second;
}

PickerKeyHandling::KeyPress keyPress(const QKeyEvent& event) {
    PickerKeyHandling::KeyPress press;
    Qt::KeyboardModifiers mods = event.modifiers();
    press.flags.command = mods & Qt::ControlModifier;
    press.flags.option = mods & Qt::AltModifier;
    press.flags.shift = mods & Qt::ShiftModifier;
    press.flags.control = mods & Qt::MetaModifier;
    press.flags.numericPad = mods & Qt::KeypadModifier;
    press.flags.capsLock = event.nativeModifiers() & 0x2;  // X11 LockMask
    // The key its keymap names, else its position (see PickerKeyHandling::keyCode).
    const std::uint16_t position = event.nativeScanCode() != 0 ? fromX11(event.nativeScanCode()) : none;
    const std::uint16_t named = fromQtKey(event.key(), mods & Qt::KeypadModifier);
    auto known = [](std::uint16_t code) { return code != none ? std::optional(code) : std::nullopt; };
    press.keyCode = PickerKeyHandling::keyCode(known(position), known(named)).value_or(none);

    press.characters = event.text().toStdString();
    // With Ctrl held the text is a control character; the key's own character is its name.
    int key = event.key();
    if (key > 0 && key < 0x01000000) {
        press.charactersIgnoringModifiers = QKeySequence(key).toString().toLower().toStdString();
    }
    if (!press.flags.command && !press.flags.control && !press.characters.empty() &&
        static_cast<unsigned char>(press.characters[0]) >= 0x20) {
        press.charactersIgnoringModifiers = QString::fromStdString(press.characters).toLower().toStdString();
    }
    return press;
}

}  // namespace qg::PickerKeyEvent
