/*
 * Checks function tables that are filled from shared libraries at run time: LazyLibrary opens a
 * library by name when its table is first asked for, and a binder sets the function pointers in
 * it. The first tests bind small tables to the C library, to check error texts, sharing between
 * threads and a change of library. The last one points the curl, OpenSSL and property-list tables
 * at a file that does not exist, and checks that the code using them reports this as its usual
 * kind of error.
 */
#include "Import/PropertyList.hpp"
#include "LinkPrep/HTTPShortLinkExpander.hpp"
#include "SiteInfo/SiteInfoError.hpp"
#include "SiteInfo/TLSProbe.hpp"
#include "Support/CurlLibrary.hpp"
#include "Support/HTTPGet.hpp"
#include "Support/OpenSSLLibrary.hpp"
#include "Support/PlistLibrary.hpp"
#include "Support/SharedLibrary.hpp"
#include "support/Links.hpp"
#include "support/Wait.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <thread>
#include <vector>

using namespace qg;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

namespace {

constexpr const char* absent = "libquillgate-absent.so.0";

// The pointer types come from the real declaration of strlen, so calls through the table are
// type-checked. The second member only needs some function type, as its name is never found.
struct Strings {
    decltype(&::strlen) length;
    decltype(&::strlen) missing;
};

// Counts the runs of bindLength, and is atomic because a binder runs on whichever thread asks for
// the table.
std::atomic<int> binds{0};

void bindLength(const SharedLibrary& library, Strings& f) {
    ++binds;
    library.bind(f.length, "strlen");
}

// The first name is found, so the failure comes from the second: a library that opens but lacks a
// function.
void bindMissing(const SharedLibrary& library, Strings& f) {
    library.bind(f.length, "strlen");
    library.bind(f.missing, "quillgate_no_such_function");
}

// Points a library's table at a file that does not exist for the life of the value.
template <class Functions>
struct MissingLibrary {
    explicit MissingLibrary(LazyLibrary<Functions>& library) : library(library) { library.useLibrary(absent); }
    // Runs also when a failed ASSERT leaves the test early, so later tests find the default
    // library again.
    ~MissingLibrary() { library.useLibrary(library.defaultSoname()); }
    LazyLibrary<Functions>& library;
};

}  // namespace

TEST(SharedLibrary, FailuresNameTheLibraryAndWhatIsMissing) {
    struct Case {
        const char* soname;
        LazyLibrary<Strings>::Binder bind;
        const char* reason;
    };
    // The first row fails on opening, with the dynamic loader's own wording as the reason; the
    // second opens the C library and fails on binding.
    for (const Case& c : {Case{absent, bindLength, "cannot open shared object file"},
                          Case{"libc.so.6", bindMissing, "it has no function quillgate_no_such_function"}}) {
        SCOPED_TRACE(c.soname);
        LazyLibrary<Strings> library(c.soname, "The string library", c.bind);
        std::string error;
        // The same failure is reported in two ways: tryGet returns null and fills in the text,
        // while get throws.
        EXPECT_EQ(library.tryGet(error), nullptr);
        EXPECT_THAT(error, HasSubstr(std::string("The string library (") + c.soname + ") could not be loaded: "));
        EXPECT_THAT(error, HasSubstr(c.reason));
        EXPECT_THROW(library.get(), SharedLibraryError);
    }
}

TEST(SharedLibrary, LoadsOnceForAllThreadsAndRetriesAfterAFailure) {
    LazyLibrary<Strings> library(absent, "The string library", bindLength);
    std::string error;
    ASSERT_EQ(library.tryGet(error), nullptr);

    // The failure before must not stick: after the switch, the next request loads afresh.
    library.useLibrary("libc.so.6");
    // Other tests use this counter too, so it is reset before the threads start.
    binds = 0;
    std::vector<const Strings*> tables(8);
    std::vector<std::thread> threads;
    // Each thread writes to its own element, captured through the loop's reference, so the vector
    // must not be resized before the joins.
    for (auto& table : tables) threads.emplace_back([&] { table = &library.get(); });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(binds, 1);
    EXPECT_EQ(std::set<const Strings*>(tables.begin(), tables.end()).size(), 1u);
    EXPECT_EQ(tables[0]->length("four"), 4u);

    // A table handed out stays usable after the library is switched.
    library.useLibrary(absent);
    EXPECT_EQ(library.tryGet(error), nullptr);
    EXPECT_EQ(tables[0]->length("three"), 5u);
}

// Without its library each caller fails as it does when the network or the input
// fails, and says which library is missing.
TEST(SharedLibrary, CallersWithoutTheirLibraryFailAsForANetworkOrInputError) {
    const std::string missing = std::string("(") + absent + ") could not be loaded";
    {
        MissingLibrary curl(CurlLibrary::library());
        // The missing library comes back as a Failure value of the network kind, not as an
        // exception, so callers need no extra case for it.
        auto answer = HTTPGet::get({.url = "https://example.com/"}, {});
        ASSERT_TRUE(std::holds_alternative<HTTPGet::Failure>(answer));
        EXPECT_EQ(std::get<HTTPGet::Failure>(answer).kind, HTTPGet::Failure::Kind::network);
        EXPECT_THAT(std::get<HTTPGet::Failure>(answer).description, HasSubstr("The network library " + missing));

        auto link = qgtest::url("https://bit.ly/x");
        // The expander does not throw either: it hands back the link unchanged, with the reason
        // beside it.
        auto expansion = HTTPShortLinkExpander(5, qgtest::patience).expand(link);
        EXPECT_EQ(expansion.url, link);
        ASSERT_TRUE(expansion.failure);
        EXPECT_THAT(*expansion.failure, HasSubstr("The network library " + missing));
    }
    {
        MissingLibrary ssl(OpenSSLLibrary::library());
        try {
            TLSProbe::fetch("example.com", 443, qgtest::patience);
            // Reached only if fetch returns normally; an exception of another type would pass the
            // handler and fail the test as well.
            ADD_FAILURE() << "the probe went on without its library";
        } catch (const SiteInfoError& error) {
            EXPECT_EQ(error.kind(), SiteInfoError::Kind::network);
            EXPECT_THAT(error.text(), HasSubstr("The TLS library " + missing));
        }
    }
    {
        // This block has to end before the list is read once more below, since leaving it is what
        // restores the library.
        MissingLibrary plist(PlistLibrary::library());
        try {
            PropertyList::decode("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>");
            ADD_FAILURE() << "the list was read without its library";
        } catch (const PropertyList::Error& error) {
            EXPECT_THAT(error.what(), HasSubstr("The property-list library " + missing));
        }
    }
    // And with the library back, the same list reads.
    EXPECT_EQ(PropertyList::decode("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>"),
              nlohmann::json::object());
}
