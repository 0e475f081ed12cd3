/*
 * Drives a slot container through erasures and compaction and compares it with a plain model. The
 * model is a `std::list` of text and position, changed in step with the container, so order,
 * lookup by position and both iteration directions can be checked after each round. Positions stay
 * fixed while elements are erased and change in `compact`, whose callback is what keeps the
 * model's positions valid.
 */
#include "Log/SlotArray.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <random>
#include <string>
#include <vector>

using namespace qg;
using testing::ElementsAreArray;

namespace {

// An erased element stays in its slot marked as vacant, so the element type itself has to say
// whether it is gone. `vacate` also drops the text, which would otherwise be held until the slot
// goes away.
struct Item {
    std::string text;
    bool gone = false;
    bool vacant() const { return gone; }
    void vacate() {
        text = {};
        gone = true;
    }
};
using Items = SlotArray<Item, 16>;

std::vector<std::string> forward(const Items& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.text);
    return out;
}

// Walks from the end and then reverses the result, so it can be compared with the same expected
// list as `forward`.
std::vector<std::string> backward(const Items& items) {
    std::vector<std::string> out;
    for (auto it = items.rbegin(); it != items.rend(); ++it) out.push_back(it->text);
    std::reverse(out.begin(), out.end());
    return out;
}

}  // namespace

// Elements removed at random, from the start and from the end, and added after, leave the
// others in order and at their positions, forwards and backwards; compacting keeps the
// order and says where each element went.
TEST(SlotArrayTest, KeepsOrderAndPositionsThroughRemovalsAndCompaction) {
    // The fixed seed makes a failing run repeatable. A round adds 50 elements and removes 35, so
    // 15 more remain each time and 600 are left after the 40 rounds.
    std::mt19937 random(11);
    Items items;
    std::list<std::pair<std::string, size_t>> expected;  // text, position
    int next = 0;
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < 50; ++i) {
            items.push_back({"item " + std::to_string(next), false});
            expected.push_back({"item " + std::to_string(next++), std::prev(items.end()).position()});
        }
        for (int i = 0; i < 35 && !expected.empty(); ++i) {
            // Picks the first, the last or a random element, so that both ends are trimmed as well
            // as holes made in the middle.
            const int where = int(random() % 3);
            auto it = where == 0   ? expected.begin()
                      : where == 1 ? std::prev(expected.end())
                                   : std::next(expected.begin(), long(random() % expected.size()));
            // The container goes first because `it->second` can't be read once the model has
            // erased `it`. The returned iterator must skip holes and land on the next live
            // element, or on the end.
            auto after = items.erase(items.iteratorAt(it->second));
            auto following = expected.erase(it);
            if (following == expected.end()) {
                EXPECT_TRUE(after == items.end());
            } else {
                EXPECT_EQ(after->text, following->first);
            }
        }
        // Compacts after rounds 6, 13, 20, 27 and 34, so holes build up in between and five more
        // rounds run on the last compacted array.
        if (round % 7 == 6) {
            std::vector<std::pair<size_t, size_t>> moves;
            items.compact([&](size_t from, size_t to) { moves.push_back({from, to}); });
            ASSERT_EQ(moves.size(), expected.size());
            size_t i = 0;
            for (auto& e : expected) {
                EXPECT_EQ(moves[i].first, e.second);
                EXPECT_EQ(moves[i].second, i);
                // The model takes over the new position; without this, later `iteratorAt` and `at`
                // calls would use positions from before the compaction.
                e.second = i++;
            }
        }
        std::vector<std::string> texts;
        for (const auto& e : expected) {
            texts.push_back(e.first);
            EXPECT_EQ(items.at(e.second).text, e.first);
        }
        ASSERT_EQ(items.size(), expected.size());
        EXPECT_THAT(forward(items), ElementsAreArray(texts));
        EXPECT_THAT(backward(items), ElementsAreArray(texts));
        if (!expected.empty()) {
            EXPECT_EQ(items.back().text, expected.back().first);
        }
        // The span may exceed the size, since vacated slots can still lie between live ones.
        EXPECT_GE(items.span(), items.size());
    }
}

// Removing every element empties the array, which takes elements again from the start.
TEST(SlotArrayTest, EmptiedArrayStartsOver) {
    Items items;
    for (int i = 0; i < 100; ++i) items.push_back({std::to_string(i), false});
    // The loop has no increment because `erase` already returns the next element; advancing as
    // well would skip every other one.
    for (auto it = items.begin(); it != items.end();) it = items.erase(it);
    EXPECT_TRUE(items.empty());
    EXPECT_TRUE(items.begin() == items.end());
    items.push_back({"again", false});
    EXPECT_THAT(forward(items), ElementsAreArray({"again"}));
    EXPECT_EQ(items.begin().position(), 0u);
}
