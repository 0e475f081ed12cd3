/*
 * Translates an X11 key code through a fixed table, so the result depends on the key's place and
 * not on the symbol the layout puts there.
 */
#include "app/Platform/X11KeyCodes.hpp"

#include <unordered_map>

namespace qg::X11KeyCodes {
namespace {

const std::unordered_map<std::uint32_t, std::uint16_t>& codes() {
    // Built at the first call and then shared by reference; initialising a local static is
    // thread-safe in C++.
    static const std::unordered_map<std::uint32_t, std::uint16_t> table{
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

}  // namespace

std::uint16_t position(std::uint32_t keycode) {
    auto it = codes().find(keycode);
    // The missing value cannot be 0, because 0 is a real position: key code 38 gives 0, key code
    // 24 gives 12, and a code outside the table gives 0xFFFF.
    return it == codes().end() ? 0xFFFF : it->second;
}

}  // namespace qg::X11KeyCodes
