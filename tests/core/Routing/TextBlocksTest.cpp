#include "Routing/TextBlocks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qg;

// Pieces keep their text after the blocks that made them are gone: many small ones
// across block boundaries, one longer than a block, and an empty one.
TEST(TextBlocksTest, PiecesOutliveTheirBlocks) {
    std::vector<std::string> texts;
    for (int i = 0; i < 20000; ++i) texts.push_back("{\"id\":" + std::to_string(i) + std::string(i % 300, 'x') + "}");
    texts.push_back(std::string(3 << 20, 'L'));
    texts.push_back("");
    texts.push_back("after the long one");
    std::vector<TextPiece> pieces;
    {
        TextBlocks blocks;
        for (const auto& text : texts) pieces.push_back(blocks.add(text));
    }
    ASSERT_EQ(pieces.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(pieces[i].size(), texts[i].size()) << i;
        EXPECT_EQ(pieces[i].view(), texts[i]) << i;
    }
    EXPECT_EQ(TextPiece("own").view(), "own");
}
