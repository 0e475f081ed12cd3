#include "Log/TextBlocks.hpp"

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

// A text longer than the block it would start (the first one, or the next after a full
// block) but short enough to share one gets a block it fits in.
TEST(TextBlocksTest, TextLongerThanTheNextBlockFitsIntoIt) {
    for (const auto& texts : std::vector<std::vector<std::string>>{
             {std::string(5000, 'a'), "b"},
             {std::string(4000, 'a'), std::string(20000, 'b'), "c"},
             {std::string(100000, 'a'), std::string(200000, 'b'), std::string(250000, 'c')},
         }) {
        TextBlocks blocks;
        std::vector<TextPiece> pieces;
        for (const auto& text : texts) pieces.push_back(blocks.add(text));
        for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(pieces[i].view(), texts[i]) << i;
    }
}
