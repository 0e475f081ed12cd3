#include "Log/IdIndex.hpp"

#include <gtest/gtest.h>

#include <list>
#include <random>

using namespace qg;

namespace {

struct Item {
    UUID id;
    int value = 0;
};
using Items = std::list<Item>;

// Ids whose hashes crowd a few slots, as well as random ones.
UUID crowdedID(int i) {
    UUID id{};
    id.bytes[15] = uint8_t(i % 7);
    id.bytes[0] = uint8_t(i / 7);
    id.bytes[1] = uint8_t(i / (7 * 256));
    return id;
}

}  // namespace

// Elements added and removed in a shuffled order stay findable, the removed ones are
// gone, through growth and through the moves a removal makes in a crowded table.
TEST(IdIndexTest, FindsWhatIsLeftAfterRandomRemovals) {
    for (bool crowded : {false, true}) {
        SCOPED_TRACE(crowded ? "crowded" : "random");
        Items items;
        IdIndex<Items::iterator> index;
        for (int i = 0; i < 3000; ++i) {
            items.push_back({crowded ? crowdedID(i) : UUID::random(), i});
            index.set(std::prev(items.end()));
        }
        std::vector<Items::iterator> order;
        for (auto it = items.begin(); it != items.end(); ++it) order.push_back(it);
        std::shuffle(order.begin(), order.end(), std::mt19937(7));
        std::vector<UUID> removed;
        for (size_t i = 0; i < order.size() / 2; ++i) {
            removed.push_back(order[i]->id);
            index.erase(order[i]);
            items.erase(order[i]);
        }
        EXPECT_EQ(index.size(), items.size());
        for (auto it = items.begin(); it != items.end(); ++it) {
            auto found = index.find(it->id);
            ASSERT_TRUE(found) << it->value;
            EXPECT_EQ(*found, it);
        }
        for (const auto& id : removed) EXPECT_FALSE(index.find(id));
    }
}

// An id met twice is found at the element indexed last; removing the other one keeps it.
TEST(IdIndexTest, DuplicateIDKeepsTheLatestElement) {
    Items items{{crowdedID(1), 1}, {crowdedID(1), 2}, {crowdedID(8), 3}};
    IdIndex<Items::iterator> index;
    for (auto it = items.begin(); it != items.end(); ++it) index.set(it);
    EXPECT_EQ(index.size(), 2u);
    index.erase(items.begin());
    ASSERT_TRUE(index.find(crowdedID(1)));
    EXPECT_EQ((*index.find(crowdedID(1)))->value, 2);
    index.erase(std::next(items.begin()));
    EXPECT_FALSE(index.find(crowdedID(1)));
    ASSERT_TRUE(index.find(crowdedID(8)));
    index.clear();
    EXPECT_FALSE(index.find(crowdedID(8)));
}

// Ids that differ but hash alike share a slot's bits: each is still found as itself, and
// removing one leaves the others, through growth too.
TEST(IdIndexTest, IdsThatHashAlikeStayApart) {
    Items items;
    for (int i = 0; i < 40; ++i) {
        // A byte up and the next 131 down: the same hash.
        UUID id{};
        id.bytes[0] = uint8_t(i);
        id.bytes[14] = 1;
        id.bytes[15] = 69;
        items.push_back({id, 2 * i});
        id.bytes[14] = 0;
        id.bytes[15] = 200;
        items.push_back({id, 2 * i + 1});
    }
    ASSERT_EQ(std::hash<UUID>{}(items.front().id), std::hash<UUID>{}(std::next(items.begin())->id));
    IdIndex<Items::iterator> index;
    for (auto it = items.begin(); it != items.end(); ++it) index.set(it);
    EXPECT_EQ(index.size(), items.size());
    for (auto it = items.begin(); it != items.end(); ++it) {
        auto found = index.find(it->id);
        ASSERT_TRUE(found) << it->value;
        EXPECT_EQ((*found)->value, it->value);
    }
    for (auto it = items.begin(); it != items.end();) {
        index.erase(it);
        EXPECT_FALSE(index.find(it->id));
        it = items.erase(it);
        if (it == items.end()) break;
        ASSERT_TRUE(index.find(it->id)) << it->value;
        ++it;
    }
    EXPECT_EQ(index.size(), items.size());
    for (auto it = items.begin(); it != items.end(); ++it) EXPECT_EQ(*index.find(it->id), it);
}
