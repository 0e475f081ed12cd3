#include "Routing/NodePool.hpp"

#include <gtest/gtest.h>

#include <list>
#include <string>

using namespace qg;

namespace {

using Texts = std::list<std::string, PoolAllocator<std::string>>;

std::vector<std::string> contents(const Texts& texts) { return {texts.begin(), texts.end()}; }

}  // namespace

// Lists sharing the pool keep their elements through splices, removals that free slots
// taken again, more than a slab holds, and a pool emptied completely and used again.
TEST(NodePoolTest, ListsKeepTheirElementsThroughReuseAndRelease) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Texts first;
        Texts later;
        std::vector<std::string> expected;
        for (int i = 0; i < 5000; ++i) {
            (i % 2 ? later : first).push_back("text " + std::to_string(i));
            if (i % 2 == 0) expected.push_back("text " + std::to_string(i));
        }
        for (int i = 1; i < 5000; i += 2) expected.push_back("text " + std::to_string(i));
        first.splice(first.end(), later);
        EXPECT_TRUE(later.empty());
        // Every third one goes; as many new ones take their slots.
        size_t n = 0;
        for (auto it = first.begin(); it != first.end(); ++n) it = n % 3 == 0 ? first.erase(it) : std::next(it);
        std::vector<std::string> kept;
        for (size_t k = 0; k < expected.size(); ++k)
            if (k % 3 != 0) kept.push_back(expected[k]);
        expected = kept;
        for (int i = 0; i < 1667; ++i) {
            first.push_front("new " + std::to_string(i));
            expected.insert(expected.begin(), "new " + std::to_string(i));
        }
        EXPECT_EQ(contents(first), expected);
        Texts moved = std::move(first);
        EXPECT_EQ(contents(moved), expected);
    }
}
