/*
 * Checks that the same preferences come out of binary and XML property lists whichever tool wrote
 * them, and that malformed, cyclic or hugely expanding input ends in an error. Well-formed files
 * come from outside programs, python3 in fixture() and plistutil in converted(), so both must be
 * installed. Odd ones are assembled in memory with BinaryList: a test fills its objects, which
 * refer to each other by index, and bytes() lays them out as a file. The results go to
 * PropertyList for the plain value tree or to VeljaPreferences for the settings read from it.
 */
#include "Import/PropertyList.hpp"
#include "Import/VeljaPreferences.hpp"
#include "support/Files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace qg;
using nlohmann::json;
using ::testing::HasSubstr;

namespace {

// A binary property list put together object by object, for files no writer makes.
struct BinaryList {
    // Encoded objects, marker byte included. The position in this vector is the number that
    // references and top use, so inserting one shifts the meaning of those already written.
    std::vector<std::string> objects;
    size_t top = 0;
    // Set this before the first call to ref(): references already encoded into objects keep the
    // old width, while the trailer states the new one.
    int refSize = 1;
    int offsetSize = 1;

    // Writes the low bytes of value, most significant first: big(0x0102, 2) gives 01 02. Higher
    // bytes are dropped without notice, so the width must fit the value, and it may be 8 at most
    // because of the shift; the 16-byte integer further down is joined from two calls.
    static std::string big(uint64_t value, int size) {
        std::string out;
        for (int i = size - 1; i >= 0; --i) out += char((value >> (8 * i)) & 0xFF);
        return out;
    }
    std::string ref(uint64_t index) const { return big(index, refSize); }

    // The arguments replace only what the trailer claims; objects and offset table stay as they
    // are, which gives a file that lies about itself. For the dictionary {"key": "value"} the
    // objects start at 8, 11 and 15, the table is at 21 and takes 3 bytes, and the 32-byte trailer
    // brings the file to 56.
    std::string bytes(std::optional<uint64_t> count = {}, std::optional<uint64_t> tableAt = {}) const {
        std::string out = "bplist00";
        std::vector<uint64_t> offsets;
        for (const auto& object : objects) {
            offsets.push_back(out.size());
            out += object;
        }
        // Taken before the offsets are appended, since the trailer has to point at the first of
        // them.
        uint64_t table = out.size();
        for (auto offset : offsets) out += big(offset, offsetSize);
        // The trailer has a fixed size of 32 bytes: these six, the two widths, then three 8-byte
        // numbers. Tests that patch single bytes count back from the end of the file and rely on
        // this order.
        out += std::string(6, '\0');
        out += char(offsetSize);
        out += char(refSize);
        out += big(count.value_or(objects.size()), 8);
        out += big(top, 8);
        out += big(tableAt.value_or(table), 8);
        return out;
    }
};

// The low half of the marker holds the length, so text may have 14 characters at most: "key"
// becomes 53 and three letters. The value 15 there means that a separate length follows.
std::string ascii(std::string_view text) { return char(0x50 | text.size()) + std::string(text); }

// Python's plistlib writes the fixture; plistutil converts it.
std::filesystem::path fixture(const qgtest::TempDir& dir, const std::string& name, const std::string& format) {
    auto file = dir / name;
    // The shell sees the path in single quotes, so the folder and name must not contain one.
    std::string command = "python3 " QG_FIXTURES "/Import/velja-prefs.py '" + file.string() + "' " + format;
    if (std::system(command.c_str()) != 0) throw std::runtime_error("the fixture writer failed");
    return file;
}

std::filesystem::path converted(const qgtest::TempDir& dir, const std::filesystem::path& from, const std::string& name,
                                const std::string& format) {
    auto file = dir / name;
    std::string command = "plistutil -i '" + from.string() + "' -o '" + file.string() + "' -f " + format;
    if (std::system(command.c_str()) != 0) throw std::runtime_error("plistutil failed");
    return file;
}

}  // namespace

TEST(PropertyListTest, EveryWriterAndFormatReadsTheSame) {
    qgtest::TempDir dir;
    auto binary = fixture(dir, "a.plist", "binary");
    auto xml = fixture(dir, "b.plist", "xml");
    // Each format appears once straight from the writer and once converted from the other, so a
    // difference points at either a format or a tool.
    std::vector<std::filesystem::path> files{binary, xml, converted(dir, binary, "c.plist", "xml"),
                                             converted(dir, xml, "d.plist", "bin")};
    auto first = VeljaPreferences::load(files.front());
    auto firstTree = PropertyList::decode(qgtest::readFile(files.front()));
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        EXPECT_EQ(VeljaPreferences::load(file), first);
        EXPECT_EQ(PropertyList::decode(qgtest::readFile(file)), firstTree);
    }

    // The shapes the fixture holds come through.
    EXPECT_EQ(first.defaultBrowser, VeljaBrowserRef::prompt());
    EXPECT_EQ(first.preferredBrowsers, (std::vector{VeljaBrowserRef::app("org.mozilla.firefox"),
                                                    VeljaBrowserRef::app("org.chromium.Chromium", "Profile 1")}));
    EXPECT_EQ(first.alternativeBrowser, VeljaBrowserRef::app("org.chromium.Chromium", "Default"));
    EXPECT_EQ(first.alternativeModifier, AlternativeModifier::shiftOption);
    // Stops the test here if the count differs, as the lines below index into rules.
    ASSERT_EQ(first.rules.size(), 7u);
    // A rule that cannot be read is counted and left out; the load itself still succeeds.
    EXPECT_EQ(first.unreadableRules, 1);
    EXPECT_EQ(first.rules[0].title, "Wörk — ünïcode");
    EXPECT_EQ(first.rules[0].sourceApps, std::vector<std::string>{"org.gnome.Evolution"});
    // The pattern is kept as written: scheme, path, capitals and the comma list are not taken
    // apart at this stage.
    EXPECT_EQ(first.rules[0].matchers,
              (std::vector{VeljaMatcher{VeljaMatcher::Kind::host, "https://www.Work.example/path, other.example"}}));
    EXPECT_EQ(first.rules[1].title, "Docs");  // JSON text
    EXPECT_EQ(first.rules[2].hasTransformScript, true);
    EXPECT_EQ(first.rules[2].isEnabled, false);
    EXPECT_EQ(first.rules[4].title, "Nested");  // a binary list kept as data
    EXPECT_EQ(first.rules[4].matchers, (std::vector{VeljaMatcher{VeljaMatcher::Kind::hostSuffix, "nested.example"}}));
    // Still the Mac identifier; LinuxCounterparts::of is what turns it into desktop entries.
    EXPECT_EQ(first.rules[5].sourceApps, std::vector<std::string>{"com.tinyspeck.slackmacgap"});
    using Pair = std::pair<std::string, std::string>;
    // Settings without a match are reported as text for display: a string as it is, a collection
    // as its number of items, a switch as "on". The order counts in this comparison.
    EXPECT_EQ(first.unsupported,
              (std::vector<Pair>{
                  {"menuBarIcon", "line\nbreak"}, {"customURLShorteners", "300 item(s)"}, {"isHistoryEnabled", "on"}}));
    EXPECT_EQ(first.flags, (std::map<std::string, bool>{{"forceHTTPS", true},
                                                        {"hideMenuBarIcon", false},
                                                        {"openInBackground", true},
                                                        {"prompt_skipIfScreenIsLocked", false},
                                                        {"removeTrackingParameters", true}}));
}

TEST(PropertyListTest, BinaryScalarsAndUTF16) {
    BinaryList list;
    // dict {"i": -2, "u": 2^64-1, "t": "Zoë😀", "r": 1.5, "d": date, "b": true, "x": data}
    std::vector<std::pair<std::string, std::string>> entries{
        {"i", "\x13" + BinaryList::big(uint64_t(-2), 8)},
        {"u", "\x14" + BinaryList::big(0, 8) + BinaryList::big(~uint64_t(0), 8)},
        {"t", std::string("\x65\x00\x5A\x00\x6F\x00\xEB\xD8\x3D\xDE\x00", 11)},
        {"r", "\x23" + BinaryList::big(0x3FF8000000000000ull, 8)},
        {"b", "\x09"},
        {"x", std::string("\x42\x01\x02", 3)},
        {"s", std::string("\x62\xD8\x00\x00\x41", 5)},  // a lone surrogate
    };
    // The low half of the marker is the number of pairs, here 7, giving D7. Adding the empty
    // string makes this text instead of an integer sum.
    std::string dict = char(0xD0 | entries.size()) + std::string();
    // Holds index 0, the default top object, until the dictionary is complete; keys and values
    // then start at index 1.
    list.objects.push_back("");
    // A dictionary lists all key references first and then all value references. With 7 entries
    // the keys are objects 1 to 7 and the values 8 to 14, so the two loops that append them must
    // keep this order.
    for (size_t i = 0; i < entries.size(); ++i) dict += list.ref(1 + i);
    for (size_t i = 0; i < entries.size(); ++i) dict += list.ref(1 + entries.size() + i);
    list.objects[0] = dict;
    for (auto& [key, value] : entries) list.objects.push_back(ascii(key));
    for (auto& [key, value] : entries) list.objects.push_back(value);
    json value = PropertyList::decode(list.bytes());
    EXPECT_EQ(value["i"], -2);
    // The 8-byte form is read as signed, which gives -2 above; a value over the signed range needs
    // the 16-byte form with a zero upper half.
    EXPECT_EQ(value["u"].get<uint64_t>(), ~uint64_t(0));
    EXPECT_EQ(value["t"], "Zoë😀");
    EXPECT_EQ(value["r"], 1.5);
    EXPECT_EQ(value["b"], true);
    EXPECT_EQ(value["x"], json::binary({1, 2}));
    EXPECT_EQ(value["s"],
              "\xEF\xBF\xBD"
              "A");
}

TEST(PropertyListTest, HostileFilesAreInvalid) {
    BinaryList cyclic;  // an array holding itself: the file a naive reader loops on
    cyclic.objects = {"\xA1" + cyclic.ref(0)};
    BinaryList mutual;  // two dictionaries holding each other
    mutual.objects = {"\xD1" + mutual.ref(2) + mutual.ref(1), "\xD1" + mutual.ref(2) + mutual.ref(0), ascii("k")};
    BinaryList deep;  // 10,000 arrays, each holding the next
    // Indexes go up to 9,999, more than one byte can hold.
    deep.refSize = 2;
    deep.offsetSize = 4;
    for (int i = 0; i < 10'000; ++i) deep.objects.push_back(i + 1 < 10'000 ? "\xA1" + deep.ref(i + 1) : "\xA0");
    BinaryList shared;  // 64 levels of [x, x]: 2^64 values once expanded
    // Each level points twice at the next, so 65 small objects are enough. No object contains
    // itself, so a check for cycles alone does not stop this one; the expanded values have to be
    // counted.
    for (int i = 0; i < 64; ++i) shared.objects.push_back("\xA2" + shared.ref(i + 1) + shared.ref(i + 1));
    shared.objects.push_back(ascii("leaf"));
    BinaryList hugeArray;  // an array that claims 2^60 members
    // The F in the marker says that the count follows as an integer object, here 13 with 8 bytes.
    // The claim must be checked against the file size before any memory is set aside for it.
    hugeArray.objects = {"\xAF\x13" + BinaryList::big(uint64_t(1) << 60, 8)};
    BinaryList hugeString;  // a string that claims 2^62 UTF-16 units
    hugeString.objects = {"\x6F\x13" + BinaryList::big(uint64_t(1) << 62, 8)};
    BinaryList badRef;
    badRef.objects = {"\xA1" + badRef.ref(9)};
    BinaryList badOffset;
    badOffset.objects = {"\x09"};
    std::string outside = badOffset.bytes();
    // The byte just before the 32-byte trailer is the last of the offset table. The file has 42
    // bytes, so this is index 9, and 0xF0 sends the object to 240.
    outside[outside.size() - 33] = char(0xF0);  // the one offset points past the objects
    BinaryList good;
    good.objects = {"\xD1" + good.ref(1) + good.ref(2), ascii("key"), ascii("value")};
    std::string goodBytes = good.bytes();
    std::string zeroRefSize = goodBytes;
    // Three 8-byte numbers end the file, so the 25th byte from the end is the reference width.
    zeroRefSize[zeroRefSize.size() - 25] = 0;

    std::string deepXML = "<plist><dict><key>a</key>";
    for (int i = 0; i < 10'000; ++i) deepXML += "<array>";
    for (int i = 0; i < 10'000; ++i) deepXML += "</array>";
    deepXML += "</dict></plist>";

    struct Case {
        // Also steers the check: a case may be read without an error only if its name contains
        // "XML", so a binary case must not have those letters in its name.
        std::string name;
        std::string bytes;
        std::string reason;
    };
    std::vector<Case> cases{
        {"empty", "", "not a property list"},
        {"text", "hello", "not a property list"},
        {"truncated trailer", goodBytes.substr(0, goodBytes.size() - 5), ""},
        {"header only", "bplist00", "truncated"},
        {"table outside the file", good.bytes(std::nullopt, 1ull << 40), "offset table"},
        {"count larger than the table", good.bytes(1ull << 40), "object count"},
        {"top object missing",
         [&] {
             // Works on a copy, so good stays valid for the other cases. It has three objects, and
             // index 7 is none of them.
             BinaryList l = good;
             l.top = 7;
             return l.bytes();
         }(),
         "top object"},
        {"object offset outside", outside, "offset"},
        {"reference to no object", badRef.bytes(), "reference"},
        {"reference size zero", zeroRefSize, "trailer"},
        {"cyclic array", cyclic.bytes(), "refers to itself"},
        {"cyclic dictionaries", mutual.bytes(), "refers to itself"},
        {"10,000-deep binary arrays", deep.bytes(), "nested"},
        {"shared references expanded", shared.bytes(), "more than"},
        {"huge array count", hugeArray.bytes(), "longer than the file"},
        {"huge string length", hugeString.bytes(), ""},
        {"10,000-deep XML arrays", deepXML, "nested"},
        {"unterminated XML", "<?xml version=\"1.0\"?><plist><dict><key>a</key><string>b", ""},
        {"XML with a bad integer", "<plist><dict><key>a</key><integer>99999999999999999999999</integer></dict></plist>",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only VeljaImportError is caught; an exception of an unrelated type leaves the loop and
        // fails the test, so parse has to translate the errors of the readers beneath it.
        try {
            auto prefs = VeljaPreferences::parse(c.bytes);
            // XML readers may take some damaged files; what they take is read leniently.
            EXPECT_THAT(c.name, HasSubstr("XML"));
        } catch (const VeljaImportError& error) {
            EXPECT_EQ(error.kind(), VeljaImportError::Kind::invalid);
            EXPECT_THAT(error.what(), HasSubstr(c.reason));
        }
    }
}

TEST(PropertyListTest, JSONTextIsBoundedToo) {
    // The closing brackets are added only for decodeJSON, which makes that text well-formed and
    // leaves its depth as the reason to refuse it.
    std::string deep(10'000, '[');
    EXPECT_THROW(PropertyList::decodeJSON(deep + std::string(10'000, ']')), PropertyList::Error);
    // A bare string is accepted at the top level; an object or array is not required.
    EXPECT_EQ(PropertyList::decodeJSON("\"fragment\""), "fragment");
    // Deep JSON inside a value is a value that cannot be read, not a failure of the file.
    EXPECT_EQ(VeljaPreferences::unwrap(json(deep)), json(deep));
}
