/*
 * Checks the lookup of a domain's registration: reading the bootstrap table that names the servers
 * for an ending, reducing a host to the name to ask for, asking the registry and then the
 * registrar, and keeping to the network and time limits. Tests with real requests use RDAPFixture,
 * whose one loopback server plays all the hosts and records what it was asked, so they can check
 * the order of requests as well as the record. serve() has to come first, since client(), fill()
 * and paths() use the server it creates. Other tests pass in a fetch function of their own.
 */
#include "SiteInfo/RDAPClient.hpp"
#include "SiteInfo/SiteInfoError.hpp"
#include "support/Files.hpp"
#include "support/HTTPSServer.hpp"
#include "support/Wait.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace qg;
using qgtest::HTTPSServer;
using qgtest::readFile;
using qgtest::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// The list is static, so the returned reference stays valid for the whole run. The invented
// endings "plainonly" and "empty" are in it so that hosts below them get past the name check and
// fail only for want of a server.
const PublicSuffixList& testSuffixes() {
    static const PublicSuffixList psl("com\nnet\nuk\nco.uk\nplainonly\nempty\nxn--p1ai\n");
    return psl;
}

std::string fixture(const std::string& name) { return readFile(std::string(QG_FIXTURES) + "/SiteInfo/" + name); }

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. from must not be empty, as find would then match at every position.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Gives the kind of the SiteInfoError that run throws, and its text if asked for. Any other
// exception passes through, and a run without an error throws too, so a missing failure cannot
// pass for an expected kind.
SiteInfoError::Kind failureOf(const std::function<void()>& run, std::string* text = nullptr) {
    try {
        run();
    } catch (const SiteInfoError& error) {
        if (text) *text = error.text();
        return error.kind();
    }
    throw std::runtime_error("no SiteInfoError");
}

// A registry, a registrar and the bootstrap source on one loopback server; the
// fixtures' placeholders name their addresses.
struct RDAPFixture {
    TempDir data;
    // Members are initialized in the order they are declared, so data has to stay above cache.
    std::filesystem::path cache = SiteInfo::bootstrapCache(data.path);
    std::unique_ptr<HTTPSServer> server;

    // "{registry}" and "{registrar}" in the bodies name those two at this server.
    void serve(const nlohmann::json& routes) {
        // Replacing in the dumped JSON reaches the bodies of all routes at once. "{port}" is left
        // in, because the port is known only once the server exists.
        server = std::make_unique<HTTPSServer>(nlohmann::json::parse(addresses(routes.dump())));
    }
    static std::string addresses(std::string text) {
        text = replaced(text, "{registry}", "https://rdap.registry.test:{port}");
        return replaced(text, "{registrar}", "https://rdap.registrar.test:{port}");
    }
    // The text as the server sends it.
    std::string fill(const std::string& text) const {
        return replaced(addresses(text), "{port}", std::to_string(server->port()));
    }
    RDAPClient client(std::optional<std::filesystem::path> cacheFile) const {
        RDAPClient::Options options;
        options.bootstrapSource = server->base("iana.test") + "/rdap/dns.json";
        // Both limits get the same test value, so that a slow machine does not turn a check of
        // content into a timeout.
        options.requestTimeout = options.deadline = qgtest::patience;
        return RDAPClient(std::move(cacheFile), testSuffixes(), SiteInfo::networkFetch(server->configuration()),
                          options);
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> seen;
        // The target starts after the four characters of "GET " and ends at the next space, so
        // "GET iana.test/rdap/dns.json QuillGate" gives "iana.test/rdap/dns.json".
        for (const auto& line : server->requests()) seen.push_back(line.substr(4, line.find(' ', 4) - 4));
        return seen;
    }
};

}  // namespace

TEST(RDAPBootstrapTest, ReadsIANAShapeAndChoosesAnHTTPSService) {
    auto bootstrap = RDAPBootstrap::read(replaced(fixture("bootstrap.json"), "{registry}", "https://r.test"));
    // Reading keeps plain http servers in the list; leaving them out is up to baseURL.
    EXPECT_THAT(bootstrap.servers["com"], ElementsAre("http://plain.registry.test/", "https://r.test/"));
    EXPECT_THAT(bootstrap.servers["xn--p1ai"], ElementsAre("https://r.test/rdap"));
    EXPECT_THAT(bootstrap.servers["empty"], IsEmpty());
    // count is used because operator[] would add the ending to the table.
    EXPECT_EQ(bootstrap.servers.count("org"), 0u);
    // "shop.COM" shows two rules at once: the ending is found whatever its case, and the https
    // server is chosen although an http one is listed before it. A name without a server gives no
    // value, not an error.
    struct Case {
        std::string name;
        std::optional<std::string> base;
    } cases[] = {
        {"shop.COM", "https://r.test/"},
        {"shop.co.uk", "https://r.test/rdap"},
        {"plain.plainonly", std::nullopt},  // only http: never used
        {"x.empty", std::nullopt},
        {"x.org", std::nullopt},
        {"xn--80a1acny.xn--p1ai", "https://r.test/rdap"},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(bootstrap.baseURL(c.name), c.base) << c.name;

    // Servers given as a bare string instead of a list are refused, and so is a table without any
    // service.
    for (std::string bad :
         {"[]", "{}", R"({"services": [[["com"], "https://x.test/"]]})", R"({"services": []})", "not json"})
        EXPECT_EQ(failureOf([&] { RDAPBootstrap::read(bad); }), SiteInfoError::Kind::invalidResponse) << bad;
}

TEST(RDAPClientTest, NameToLookUp) {
    // failureOf does not catch a runtime_error, so any request made while working out the name
    // fails the test.
    RDAPClient client(std::nullopt, testSuffixes(),
                      [](const RDAPRequest&) -> RDAPResponse { throw std::runtime_error("no request expected"); });
    // Case and the final dot are evened out. As co.uk is itself a suffix, one label in front of it
    // is kept and "www" is dropped.
    EXPECT_EQ(client.registrableDomain("WWW.Shop-Example.CO.UK."), "shop-example.co.uk");
    // The suffix list holds this ending only as xn--p1ai, so the host has to be converted before
    // it is matched.
    EXPECT_EQ(client.registrableDomain("пример.рф"), "xn--e1afmkfd.xn--p1ai");
    // The last host is unescaped before it is judged, and its text shows the slashes that came
    // out. Taken as a name, they would become part of the request's path.
    struct Case {
        std::string host;
        SiteInfoError::Kind kind;
        std::string text;
    } cases[] = {
        {"", SiteInfoError::Kind::noHost, ""},
        {"127.0.0.1", SiteInfoError::Kind::ipAddress, "127.0.0.1"},
        {"::1", SiteInfoError::Kind::ipAddress, "::1"},
        {"co.uk", SiteInfoError::Kind::noRegistrableDomain, "co.uk"},
        {"a..com", SiteInfoError::Kind::noRegistrableDomain, "a..com"},
        {"under_score.com", SiteInfoError::Kind::noRegistrableDomain, "under_score.com"},
        {"x.com%2Fdomain%2Fother.com", SiteInfoError::Kind::noRegistrableDomain, "x.com/domain/other.com"},
    };
    for (const auto& c : cases) {
        std::string text;
        EXPECT_EQ(failureOf([&] { client.registrableDomain(c.host); }, &text), c.kind) << c.host;
        EXPECT_EQ(text, c.text) << c.host;
    }
}

TEST(RDAPClientTest, LooksUpTheRegistryThenTheRegistrarAndCachesTheBootstrap) {
    RDAPFixture f;
    // Routes are keyed by host and path, which lets one server answer as three.
    f.serve(
        {{"iana.test/rdap/dns.json", {{"status", 200}, {"body", fixture("bootstrap.json")}}},
         {"rdap.registry.test/domain/shop-example.com", {{"status", 200}, {"body", fixture("registry-domain.json")}}},
         {"rdap.registrar.test/domain/shop-example.com",
          {{"status", 200}, {"body", fixture("registrar-domain.json")}}}});
    auto record = f.client(f.cache).lookup("WWW.Shop-Example.COM.");

    EXPECT_EQ(record.domain, "shop-example.com");
    EXPECT_EQ(record.registrar, "Example Registrar, Inc.");
    EXPECT_EQ(record.registrantOrganization, "Shop Example GmbH");  // the registrar's, in place of the redacted one
    EXPECT_FALSE(record.registrantHidden);
    EXPECT_EQ(record.registrantCountry, "CA");  // the registry's stays
    EXPECT_EQ(Time::iso8601(*record.registered, "UTC"), "2020-01-02T03:04:05Z");
    EXPECT_EQ(Time::iso8601(*record.lastChanged, "UTC"), "2024-06-30T10:00:00Z");
    EXPECT_EQ(record.registrarRecord, f.server->base("rdap.registrar.test") + "/domain/shop-example.com");
    EXPECT_THAT(f.paths(), ElementsAre("iana.test/rdap/dns.json", "rdap.registry.test/domain/shop-example.com",
                                       "rdap.registrar.test/domain/shop-example.com"));
    for (const auto& line : f.server->requests()) {
        EXPECT_THAT(line, HasSubstr(" QuillGate application/rdap+json, application/json"));
        EXPECT_THAT(line, Not(HasSubstr("credentials")));
    }
    // The cache holds the answer exactly as it was received, with addresses and port filled in,
    // hence fill() and not the bare fixture.
    EXPECT_EQ(readFile(f.cache), f.fill(fixture("bootstrap.json")));

    // A second lookup takes the bootstrap from the cache.
    f.client(f.cache).lookup("shop-example.com");
    // Three requests came from the first lookup and two from this one. Index 3 is the first of the
    // new ones, and it already goes to the registry.
    EXPECT_EQ(f.paths().size(), 5u);
    EXPECT_EQ(f.paths()[3], "rdap.registry.test/domain/shop-example.com");
}

TEST(RDAPClientTest, StaleCacheServesWhenTheBootstrapDownloadFails) {
    RDAPFixture f;
    // The registry answers with the registrar's fixture here. No request to a registrar follows
    // from it, so a lookup adds one registry request at most.
    f.serve({{"iana.test/rdap/dns.json", {{"status", 500}, {"body", "down"}}},
             {"rdap.registry.test/domain/shop-example.com",
              {{"status", 200}, {"body", fixture("registrar-domain.json")}}}});
    auto client = f.client(f.cache);
    // Without a cached copy the failed download ends the lookup, and the body of the 500 answer is
    // not saved as a bootstrap.
    EXPECT_EQ(failureOf([&] { client.lookup("shop-example.com"); }), SiteInfoError::Kind::http);
    EXPECT_FALSE(std::filesystem::exists(f.cache));

    qgtest::writeFile(f.cache, f.fill(fixture("bootstrap.json")));
    // Sets the file's time back. The 8 and 6 days used below lie on either side of the age at
    // which a new download is tried.
    auto age = [&](int days) {
        std::filesystem::last_write_time(f.cache,
                                         std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * days));
    };
    age(8);
    EXPECT_EQ(client.lookup("shop-example.com").registrantOrganization, "Shop Example GmbH");
    // The first request belongs to the failed lookup above. The second is the attempt to renew the
    // 8-day-old copy; it fails as well, and the old copy then leads to the registry.
    EXPECT_THAT(f.paths(), ElementsAre("iana.test/rdap/dns.json", "iana.test/rdap/dns.json",
                                       "rdap.registry.test/domain/shop-example.com"));
    age(6);
    client.lookup("shop-example.com");
    EXPECT_EQ(f.paths().size(), 4u);  // no bootstrap request
    // The failed renewal has left the cached text as it was.
    EXPECT_EQ(readFile(f.cache), f.fill(fixture("bootstrap.json")));
}

TEST(RDAPClientTest, RegistryFailuresAndRefusedRegistrarLinks) {
    // Both records name a registrar by a loopback address, once as IPv4 and once as IPv6; the
    // server fills in its own port.
    std::string toLoopback = replaced(fixture("registry-domain.json"), "{registrar}", "https://127.0.0.1:{port}");
    std::string toIPv6 = replaced(fixture("registry-domain.json"), "{registrar}", "https://[::1]:{port}");
    RDAPFixture f;
    f.serve({{"iana.test/rdap/dns.json", {{"status", 200}, {"body", fixture("bootstrap.json")}}},
             {"rdap.registry.test/domain/missing.com", {{"status", 404}, {"body", "{}"}}},
             {"rdap.registry.test/domain/busy.com", {{"status", 503}, {"body", ""}}},
             {"rdap.registry.test/domain/odd.com", {{"status", 200}, {"body", R"({"objectClassName": "entity"})"}}},
             {"rdap.registry.test/domain/loop.com", {{"status", 200}, {"body", toLoopback}}},
             {"rdap.registry.test/domain/loop6.com", {{"status", 200}, {"body", toIPv6}}},
             {"rdap.registry.test/domain/down.com", {{"status", 200}, {"body", fixture("registry-domain.json")}}},
             {"127.0.0.1/domain/shop-example.com", {{"status", 200}, {"body", fixture("registrar-domain.json")}}}});
    auto client = f.client(std::nullopt);
    // An ending without an https server gives noRDAP, which stays distinct from notFound, where a
    // registry was asked and answered 404.
    struct Case {
        std::string host;
        SiteInfoError::Kind kind;
    } failures[] = {{"missing.com", SiteInfoError::Kind::notFound},
                    {"busy.com", SiteInfoError::Kind::http},
                    {"odd.com", SiteInfoError::Kind::invalidResponse},
                    {"x.plainonly", SiteInfoError::Kind::noRDAP},
                    {"x.empty", SiteInfoError::Kind::noRDAP}};
    for (const auto& c : failures) EXPECT_EQ(failureOf([&] { client.lookup(c.host); }), c.kind) << c.host;

    for (std::string host : {"loop.com", "loop6.com"}) {
        auto record = client.lookup(host);
        EXPECT_TRUE(record.registrantHidden) << host;
        EXPECT_EQ(record.registrantOrganization, std::nullopt) << host;
    }
    // The registrar of down.com has no route: its 404 leaves the registry's record.
    EXPECT_TRUE(client.lookup("down.com").registrantHidden);
    // The recorded requests show that the addresses were never asked, not merely that their
    // answers were dropped.
    for (const auto& path : f.paths()) EXPECT_THAT(path, Not(HasSubstr("127.0.0.1"))) << path;
    for (const auto& path : f.paths()) EXPECT_THAT(path, Not(HasSubstr("::1"))) << path;
}

TEST(RDAPClientTest, NetworkRequestsRefuseLocalAddressesAndIgnoreProxies) {
    RDAPFixture f;
    f.serve({{"rdap.registry.test/domain/a.com", {{"status", 200}, {"body", "{}"}}}});
    ::setenv("https_proxy", "http://127.0.0.1:9", 1);
    ::setenv("HTTPS_PROXY", "http://127.0.0.1:9", 1);
    // The variables are set before the fetch is created and cleared only after it has run, so a
    // proxy read at either moment would count. A request sent to that proxy would not bring back
    // the 200 checked below.
    auto fetch = SiteInfo::networkFetch(f.server->configuration());
    auto answer = fetch({f.server->base("rdap.registry.test") + "/domain/a.com", qgtest::patience});
    ::unsetenv("https_proxy");
    ::unsetenv("HTTPS_PROXY");
    EXPECT_EQ(answer.status, 200);

    // The server's own configuration has to permit loopback. The copy takes away just that, so the
    // same request that worked above now fails because of the address, as the error text confirms.
    auto guarded = f.server->configuration();
    guarded.allowLocalAddresses = false;  // the name still leads to 127.0.0.1
    std::string text;
    EXPECT_EQ(failureOf(
                  [&] {
                      SiteInfo::networkFetch(guarded)(
                          {f.server->base("rdap.registry.test") + "/domain/a.com", qgtest::patience});
                  },
                  &text),
              SiteInfoError::Kind::network);
    EXPECT_THAT(text, HasSubstr("local"));
    // Plain http is never spoken.
    EXPECT_EQ(
        failureOf([&] {
            // Host, port and path are those of the first request; only the scheme differs.
            SiteInfo::networkFetch(f.server->configuration())(
                {"http://rdap.registry.test:" + std::to_string(f.server->port()) + "/domain/a.com", qgtest::patience});
        }),
        SiteInfoError::Kind::network);
    // Only the first fetch shows up at the server; neither of the refused ones was recorded.
    EXPECT_EQ(f.paths().size(), 1u);
}

TEST(RDAPClientTest, EveryRequestKeepsToItsLimitAndTheLookupToItsDeadline) {
    std::vector<std::chrono::milliseconds> timeouts;
    std::string bootstrap = R"({"services": [[["com"], ["https://r.test/"]]]})";
    // Stands in for the network: it notes the time limit of each request and answers at once,
    // telling the bootstrap request from the others by its file name.
    auto fetch = [&](const RDAPRequest& request) {
        timeouts.push_back(request.timeout);
        if (request.url.find("dns.json") != std::string::npos) return RDAPResponse{200, bootstrap};
        return RDAPResponse{200, R"({"objectClassName": "domain"})"};
    };
    RDAPClient::Options options;
    RDAPClient(std::nullopt, testSuffixes(), fetch, options).lookup("a.com");
    // One request for the bootstrap and one to the registry, whose answer names no registrar to go
    // on to.
    ASSERT_EQ(timeouts.size(), 2u);
    for (auto timeout : timeouts) {
        EXPECT_LE(timeout, RDAPClient::requestTimeout);
        // The fetch takes hardly any time, so each limit should still be large; the lower bound
        // catches one that is cut far too short.
        EXPECT_GT(timeout.count(), 4000);
    }

    timeouts.clear();
    // A deadline of zero has passed before the first request, so the lookup ends as a network
    // failure and fetch is not called, which the cleared list shows.
    options.deadline = std::chrono::milliseconds(0);
    EXPECT_EQ(failureOf([&] { RDAPClient(std::nullopt, testSuffixes(), fetch, options).lookup("a.com"); }),
              SiteInfoError::Kind::network);
    EXPECT_THAT(timeouts, IsEmpty());
}
