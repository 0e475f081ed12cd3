/*
 * Checks how a RulesStore keeps its rules in memory in step with a file that the user may edit at
 * the same time. A test saves a first document, loads it into a store, changes the file behind the
 * store's back and then passes a change through modify or apply. The store has to read the file
 * again before it runs the change, so that edits by hand survive the save. When the file no longer
 * reads, the store either sets it aside and goes on from memory, telling its listener, or refuses
 * the change, depending on how it was constructed.
 */
#include "Rules/RulesStore.hpp"
#include "Support/DecodingError.hpp"
#include "support/BerlinTime.hpp"
#include "support/Files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qg;
using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace fs = std::filesystem;

namespace {

Rule rule(const std::string& id) {
    return Rule(id, "Rule " + id, true, Matcher::host(id + ".example"), RuleAction(RuleActionKind::ignore()));
}

std::vector<std::string> ids(const RuleSet& rules) {
    std::vector<std::string> out;
    for (const auto& r : rules.rules) out.push_back(r.id);
    return out;
}

// A remembered choice: the new rule goes first.
RulesStore::Change adding(const std::string& id) {
    // The function gets the document that the store holds to be current and returns a new one. The
    // id is captured by value because the function runs later, inside modify or apply. Inserting
    // in front while addByHand appends at the end lets the order of ids show where each rule came
    // from.
    return [id](const RuleSet& current) {
        RuleSet next = current;
        next.rules.insert(next.rules.begin(), rule(id));
        return next;
    };
}

// The user adds a rule to the file with an editor while the program runs.
void addByHand(const fs::path& file, const std::string& id) {
    // Edits the JSON directly, without RuleSet or the store, so the store can learn of the change
    // only from the file. The file must exist and hold a "rules" list.
    auto document = nlohmann::json::parse(qgtest::readFile(file));
    document["rules"].push_back(nlohmann::json(rule(id)));
    qgtest::writeFile(file, document.dump(2));
}

struct Told {
    std::vector<RulesStore::SetAside> setAside;
    void listen(RulesStore& store) {
        // The listener captures this, so the object must stay where it is, uncopied, for as long
        // as the store may report something.
        store.setListener([this](const RulesStore::SetAside& aside) { setAside.push_back(aside); });
    }
};

}  // namespace

TEST(RulesStore, AFileEditedByHandSinceItWasReadIsReadAgainBeforeTheNextSave) {
    qgtest::TempDir folder;
    const fs::path file = folder.path / "rules.json";
    RuleSet({rule("A")}).save(file);
    RulesStore store(file);
    store.load();

    addByHand(file, "HAND");
    // A change made to the copy in memory would write REMEMBERED and A and lose HAND. The expected
    // order proves that the file was read first and the change applied to the result.
    store.modify(adding("REMEMBERED"));
    const std::vector<std::string> all{"REMEMBERED", "A", "HAND"};
    EXPECT_EQ(ids(RuleSet::load(file)), all);
    EXPECT_EQ(ids(store.current()), all);

    // The same through `apply`, whose change holds even when it cannot be saved.
    addByHand(file, "HAND2");
    auto applied = store.apply(adding("EDITED"));
    EXPECT_FALSE(applied.saveError);
    EXPECT_EQ(ids(applied.document), (std::vector<std::string>{"EDITED", "REMEMBERED", "A", "HAND", "HAND2"}));
    EXPECT_EQ(RuleSet::load(file), applied.document);

    // A file removed meanwhile holds nothing new: the rules in memory are written again.
    fs::remove(file);
    // Five rules are in memory and the change adds the sixth. A missing file loads as an empty
    // document elsewhere; here that must not wipe out the rules the store already has.
    store.modify(adding("LAST"));
    EXPECT_EQ(ids(RuleSet::load(file)).size(), 6u);
}

TEST(RulesStore, AFileThatNoLongerReadsIsSetAsideUnderANewNameEachTime) {
    qgtest::TempDir folder;
    const fs::path file = folder.path / "rules.json";
    const std::string broken =
        R"({"version": 1, "rules": [{"name": "mine", "match": {"host": "a"}, "action": {"ignore": true}},]})";
    RuleSet({rule("A")}).save(file);
    RulesStore store(file);
    Told told;
    told.listen(store);
    store.load();

    qgtest::writeFile(file, broken);
    // The broken file gives no rules to start from, so the change applies to A from memory and
    // yields B, A. The user's text survives in the copy, and the listener learns the path and the
    // problem.
    store.modify(adding("B"));
    EXPECT_EQ(ids(RuleSet::load(file)), (std::vector<std::string>{"B", "A"}));
    ASSERT_EQ(told.setAside.size(), 1u);
    EXPECT_EQ(told.setAside[0].file, file);
    EXPECT_EQ(told.setAside[0].copy, folder.path / "rules.json.corrupt");
    EXPECT_THAT(told.setAside[0].problem, StartsWith("line 1, column 95: syntax error"));
    EXPECT_EQ(qgtest::readFile(told.setAside[0].copy), broken);

    qgtest::writeFile(
        file,
        R"({"version": 1, "rules": [{"name": "x", "match": {"host": "a", "path": "/b"}, "action": {"ignore": true}}]})");
    // This file is well-formed JSON with an invalid matcher, and it is treated just like a syntax
    // error. The first copy already exists, so the next one gets ".1".
    store.apply(adding("C"));
    ASSERT_EQ(told.setAside.size(), 2u);
    EXPECT_EQ(told.setAside[1].copy, folder.path / "rules.json.corrupt.1");
    EXPECT_THAT(told.setAside[1].problem, HasSubstr(R"(unknown key "path")"));
    EXPECT_EQ(qgtest::readFile(folder.path / "rules.json.corrupt"), broken);
    EXPECT_EQ(ids(RuleSet::load(file)), (std::vector<std::string>{"C", "B", "A"}));

    // A file that did not load at start is set aside at the first save, too.
    qgtest::writeFile(file, broken);
    RulesStore fresh(file);
    Told freshTold;
    freshTold.listen(fresh);
    EXPECT_THROW(fresh.load(), DecodingError);
    // With the load failed, this store has no rules in memory and the result is D alone. The copy
    // gets ".2" although the store is new, so the free name is found on disk and not counted by
    // the store.
    fresh.modify(adding("D"));
    ASSERT_EQ(freshTold.setAside.size(), 1u);
    EXPECT_EQ(freshTold.setAside[0].copy, folder.path / "rules.json.corrupt.2");
    EXPECT_EQ(ids(RuleSet::load(file)), std::vector<std::string>{"D"});
}

TEST(RulesStore, AStoreThatRefusesLeavesAnUnreadableFileAsItIsUntilItReadsAgain) {
    qgtest::TempDir folder;
    const fs::path file = folder.path / "rules.json";
    RuleSet({rule("A")}).save(file);
    RulesStore store(file, {}, RulesStore::Unreadable::refuse);
    Told told;
    told.listen(store);
    store.load();
    EXPECT_FALSE(store.changedOnDisk());

    const std::string broken = "{\"version\": 1, \"rules\": [\n  {\"name\": \"mine\"},\n]}\n";
    qgtest::writeFile(file, broken);
    EXPECT_TRUE(store.changedOnDisk());
    // The unary plus turns both lambdas into plain function pointers; without it they would have
    // two different types and could not share one braced list.
    for (auto* attempt :
         {+[](RulesStore& s) { s.modify(adding("B")); }, +[](RulesStore& s) { s.apply(adding("B")); }}) {
        try {
            attempt(store);
            ADD_FAILURE() << "the change was taken";
        } catch (const UnreadableDocument& refused) {
            EXPECT_EQ(refused.file(), file);
            EXPECT_THAT(refused.what(), StartsWith("line 3, column 1: syntax error"));
        }
        // A refusal must change nothing: neither the rules in memory nor the file, nor the mark
        // that the file has changed. If the file counted as seen after the first refusal, the next
        // change could overwrite it.
        EXPECT_EQ(ids(store.current()), std::vector<std::string>{"A"});
        EXPECT_EQ(qgtest::readFile(file), broken);
        EXPECT_TRUE(store.changedOnDisk());  // still to be read
    }
    EXPECT_TRUE(told.setAside.empty());
    EXPECT_FALSE(fs::exists(folder.path / "rules.json.corrupt"));

    // Mended by hand: the next change starts from what the file holds now.
    qgtest::writeFile(file, R"({"version": 1, "rules": []})");
    addByHand(file, "HAND");
    store.modify(adding("B"));
    // A is gone because the mended file no longer had it: the file replaces the rules in memory
    // and is not merged with them.
    EXPECT_EQ(ids(RuleSet::load(file)), (std::vector<std::string>{"B", "HAND"}));
}

TEST(RulesStore, SavesThroughALinkedFile) {
    qgtest::TempDir folder;
    fs::create_directories(folder.path / "dotfiles");
    RuleSet({rule("A")}).save(folder.path / "dotfiles" / "rules.json");
    // The relative target is resolved against the folder that holds the link, not against the
    // working directory.
    fs::create_symlink("dotfiles/rules.json", folder.path / "rules.json");
    RulesStore store(folder.path / "rules.json");
    store.load();
    addByHand(folder.path / "rules.json", "HAND");
    store.modify(adding("B"));
    EXPECT_TRUE(fs::is_symlink(folder.path / "rules.json"));
    // Reads the target directly, to show that the save reached the real file and included the edit
    // made through the link.
    EXPECT_EQ(ids(RuleSet::load(folder.path / "dotfiles" / "rules.json")),
              (std::vector<std::string>{"B", "A", "HAND"}));
}
