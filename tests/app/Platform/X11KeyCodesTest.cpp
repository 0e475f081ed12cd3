#include "app/Platform/X11KeyCodes.hpp"

#include <gtest/gtest.h>

#include <utility>

using namespace qg;

TEST(X11KeyCodes, PositionsOfKeyCodes) {
    // Return, keypad Enter, W, C, the digit 3 and keypad 0; the space bar has none.
    std::pair<std::uint32_t, std::uint16_t> cases[] = {{36, 36}, {104, 76}, {25, 13},    {54, 8},
                                                       {12, 20}, {90, 82},  {65, 0xFFFF}};
    for (auto [x11, code] : cases) EXPECT_EQ(X11KeyCodes::position(x11), code) << x11;
}
