#include "SiteInfo/SiteInfoError.hpp"
#include "SiteInfo/SiteInfoText.hpp"
#include "SiteInfo/TLSProbe.hpp"
#include "support/Files.hpp"
#include "support/TLSServer.hpp"
#include "support/Wait.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace qg;
using qgtest::TempDir;
using qgtest::TestCertificate;
using qgtest::TLSServer;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using Tone = SiteInfoLine::Tone;

namespace {

constexpr std::chrono::milliseconds limit = qgtest::patience;

TLSProbe::Options reaching(const std::string& host, int port, std::optional<std::filesystem::path> caFile = {}) {
    TLSProbe::Options options;
    // The entry reads host:port:address, so the host and port given here have to be the ones
    // passed to fetch.
    options.configuration.resolve = {host + ":" + std::to_string(port) + ":127.0.0.1"};
    // Needed because the name leads to the loopback address, which is refused when this is false;
    // one failure case below turns it off for that reason.
    options.configuration.allowLocalAddresses = true;
    // An empty authority file: nothing from the system store is trusted in these tests.
    options.configuration.caFile = caFile.value_or(std::filesystem::path("/dev/null"));
    return options;
}

// Returns a copy of the error, so that the caller can check its kind and its message. An exception
// of another type passes through and fails the test.
SiteInfoError failureOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const SiteInfoError& error) {
        return error;
    }
    ADD_FAILURE() << "no SiteInfoError";
    // Reached when nothing was thrown. The failure is already recorded; this value just lets the
    // caller go on.
    return SiteInfoError::invalidResponse();
}

// Nothing but the handshake reached the server: no request line, no data echoed. The
// session's parameters are left out first: their base64 may spell "HEAD" by chance.
void expectNoRequest(const TLSServer& server) {
    auto log = server.output();
    const std::string begin = "-----BEGIN SSL SESSION PARAMETERS-----", end = "-----END SSL SESSION PARAMETERS-----";
    // Searches from the start again after each removal, since a log may hold several blocks. Each
    // pass takes out one opening mark, so the loop ends.
    for (auto from = log.find(begin); from != std::string::npos; from = log.find(begin)) {
        auto to = log.find(end, from);
        // The length runs from the opening mark through the closing one. If the closing mark is
        // missing, the rest of the log goes.
        log.erase(from, to == std::string::npos ? std::string::npos : to + end.size() - from);
    }
    EXPECT_THAT(log, AllOf(Not(HasSubstr("HEAD")), Not(HasSubstr("GET")), Not(HasSubstr("HTTP/"))));
}

TEST(TLSProbeTest, SelfSignedCertificateIsReportedUntrustedWithChainOfOne) {
    TestCertificate leaf({.commonName = "site.test", .organization = "Site Test Ltd", .dnsNames = {"site.test"}});
    TLSServer server(leaf);
    // No authority file is passed, so the certificate can be vouched for by nothing but itself.
    auto report = TLSProbe::fetch("site.test", server.port(), limit, reaching("site.test", server.port()));
    EXPECT_FALSE(report.trusted);
    ASSERT_TRUE(report.trustError.has_value());
    EXPECT_THAT(*report.trustError, HasSubstr("self-signed"));
    EXPECT_EQ(report.chainLength, 1);
    EXPECT_EQ(report.commonName, "site.test");
    EXPECT_EQ(report.organization, "Site Test Ltd");
    // A self-signed certificate names its own subject as issuer.
    EXPECT_EQ(report.issuerCommonName, "site.test");
    expectNoRequest(server);
}

TEST(TLSProbeTest, ChainUpToAnInjectedAuthorityIsTrustedAndListsOnlyDNSNames) {
    TempDir folder;
    TestCertificate root(
        {.commonName = "Test Root", .organization = "Test Trust", .notAfterDays = 365, .authority = true});
    TestCertificate intermediate(
        {.commonName = "Test Issuing CA", .organization = "Test Trust", .notAfterDays = 300, .authority = true}, &root);
    TestCertificate leaf(
        {.commonName = "www.site.test", .dnsNames = {"www.site.test", "site.test"}, .ipAddresses = {"127.0.0.1"}},
        &intermediate);
    // The server gets the leaf and the intermediate; the root reaches the probe through ca.pem
    // alone. The length of 3 checked below therefore includes the root that completes the chain.
    TLSServer server(leaf, {&intermediate});
    auto ca = folder.write("ca.pem", root.pem());
    auto report = TLSProbe::fetch("www.site.test", server.port(), limit, reaching("www.site.test", server.port(), ca));
    EXPECT_TRUE(report.trusted);
    EXPECT_EQ(report.trustError, std::nullopt);
    EXPECT_EQ(report.chainLength, 3);
    EXPECT_THAT(report.subjectAltNames, ElementsAre("www.site.test", "site.test"));
    // A subject without an organization gives no value, not an empty text.
    EXPECT_EQ(report.organization, std::nullopt);
    EXPECT_EQ(report.issuerCommonName, "Test Issuing CA");
    EXPECT_EQ(report.issuerOrganization, "Test Trust");
    ASSERT_TRUE(report.validFrom && report.validUntil);
    EXPECT_LT(*report.validFrom, *report.validUntil);
    EXPECT_EQ(SiteInfoText::certificate(report, std::chrono::system_clock::now(), "en").front().tone, Tone::good);
    expectNoRequest(server);
}

TEST(TLSProbeTest, UntrustedCertificatesAreReportsWithTheirTones) {
    TempDir folder;
    // The probe trusts this root in every case, so the fault named by the case is the one reason
    // for distrust.
    TestCertificate root({.commonName = "Test Root", .notAfterDays = 365, .authority = true});
    auto ca = folder.write("ca.pem", root.pem());
    struct Case {
        const char* name;
        TestCertificate::Fields fields;
        const char* probed;
        const char* error;
        const char* dangerLine;  // a line besides "Certificate" shown in red, if any
    };
    const std::vector<Case> cases = {
        {"expired",
         {.commonName = "site.test", .dnsNames = {"site.test"}, .notBeforeDays = -60, .notAfterDays = -2},
         "site.test",
         "expired",
         "Valid until"},
        {"not yet valid",
         {.commonName = "site.test", .dnsNames = {"site.test"}, .notBeforeDays = 3, .notAfterDays = 90},
         "site.test",
         "not yet valid",
         nullptr},
        {"other name", {.commonName = "other.test", .dnsNames = {"other.test"}}, "site.test", "mismatch", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestCertificate leaf(c.fields, &root);
        TLSServer server(leaf);
        auto report = TLSProbe::fetch(c.probed, server.port(), limit, reaching(c.probed, server.port(), ca));
        EXPECT_FALSE(report.trusted);
        EXPECT_THAT(report.trustError.value_or(""), HasSubstr(c.error));
        // A failed check does not shorten the chain: leaf and root are both counted.
        EXPECT_EQ(report.chainLength, 2);
        auto lines = SiteInfoText::certificate(report, std::chrono::system_clock::now(), "en");
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front().tone, Tone::danger);
        // Two of the cases have no such line. Their null pointer must not reach the comparison
        // with the label.
        if (c.dangerLine) {
            auto line = std::find_if(lines.begin(), lines.end(), [&](auto& l) { return l.label == c.dangerLine; });
            ASSERT_NE(line, lines.end());
            EXPECT_EQ(line->tone, Tone::danger);
        }
        expectNoRequest(server);
    }
}

// "99991231235959Z" is the end of a certificate that has none: a date far beyond what
// the clock's nanoseconds hold, shown as it is and never as past.
TEST(TLSProbeTest, CertificateValidUntil9999IsShownAsThatDate) {
    TempDir folder;
    // The root gets the same distant end as the leaf, so both dates in the chain go through the
    // verification.
    TestCertificate root({.commonName = "Test Root", .notAfter = "99991231235959Z", .authority = true});
    TestCertificate leaf({.commonName = "site.test", .dnsNames = {"site.test"}, .notAfter = "99991231235959Z"}, &root);
    TLSServer server(leaf);
    auto ca = folder.write("ca.pem", root.pem());
    auto report = TLSProbe::fetch("site.test", server.port(), limit, reaching("site.test", server.port(), ca));
    EXPECT_TRUE(report.trusted);
    ASSERT_TRUE(report.validFrom && report.validUntil);
    // Counted in 64-bit nanoseconds, time ends in the year 2262. An end date forced into that
    // range could wrap round to before the start, and this comparison would show it.
    EXPECT_LT(*report.validFrom, *report.validUntil);
    auto lines = SiteInfoText::certificate(report, std::chrono::system_clock::now(), "en");
    auto until = std::find_if(lines.begin(), lines.end(), [](auto& l) { return l.label == "Valid until"; });
    ASSERT_NE(until, lines.end());
    EXPECT_THAT(until->value, HasSubstr("Dec 31, 9999"));
    EXPECT_THAT(until->value, Not(HasSubstr("ago")));
    EXPECT_EQ(until->tone, Tone::normal);
}

TEST(TLSProbeTest, SubjectWithoutCommonNameFallsBackToItsFirstName) {
    // Neither a common name nor an organization: the first DNS name takes the place of the former,
    // and the IP address stays out of the list.
    TestCertificate leaf({.dnsNames = {"site.test", "alt.test"}, .ipAddresses = {"10.1.2.3"}});
    TLSServer server(leaf);
    auto report = TLSProbe::fetch("site.test", server.port(), limit, reaching("site.test", server.port()));
    EXPECT_EQ(report.commonName, "site.test");
    EXPECT_EQ(report.organization, std::nullopt);
    EXPECT_THAT(report.subjectAltNames, ElementsAre("site.test", "alt.test"));
}

// Finds a port on which nothing listens, so that a connection to it is refused at once.
int closedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, which asks the system to pick a free one.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    // Bind does not write the chosen port back, so it is read from the socket, and this has to
    // happen before the close.
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

TEST(TLSProbeTest, FailuresBeforeAHandshake) {
    // A server that accepts connections and never says a word.
    int silent = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), length), 0);
    // Nobody calls accept, yet the system completes incoming connections from the backlog. The
    // probe therefore connects and then waits for a handshake that gets no answer.
    ASSERT_EQ(listen(silent, 4), 0);
    getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
    const int silentPort = ntohs(address.sin_port);
    // Picked while the silent socket holds its port, so the two numbers differ.
    const int refused = closedPort();

    // Set before the probe starts, so the error must speak of the cancel and not of a timeout.
    auto cancelled = std::make_shared<std::atomic<bool>>(true);
    struct Case {
        const char* name;
        std::function<void()> run;
        SiteInfoError::Kind kind;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"refused port", [&] { TLSProbe::fetch("site.test", refused, limit, reaching("site.test", refused)); },
         SiteInfoError::Kind::network, "Could not connect: Connection refused"},
        {"hung server cut off at the limit",
         [&] {
             // A short limit of its own, because this case lasts until the limit is reached.
             TLSProbe::fetch("site.test", silentPort, std::chrono::milliseconds(200),
                             reaching("site.test", silentPort));
         },
         SiteInfoError::Kind::network, "timed out"},
        {"local address in automatic mode",
         [&] {
             auto options = reaching("site.test", refused);
             // The port would refuse the connection anyway; the message checked below tells that
             // the address was turned down first.
             options.configuration.allowLocalAddresses = false;
             TLSProbe::fetch("site.test", refused, limit, options);
         },
         SiteInfoError::Kind::network, "local or private address"},
        {"already cancelled",
         [&] {
             auto options = reaching("site.test", silentPort);
             options.cancel = cancelled;
             TLSProbe::fetch("site.test", silentPort, limit, options);
         },
         SiteInfoError::Kind::network, "cancelled"},
        {"no host", [&] { TLSProbe::fetch("", 443, limit); }, SiteInfoError::Kind::noHost, "has no host"},
        {"only a dot", [&] { TLSProbe::fetch(".", 443, limit); }, SiteInfoError::Kind::noHost, "has no host"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto error = failureOf(c.run);
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_THAT(error.message(), HasSubstr(c.message));
    }
    // Stays open until the loop is done, since the timeout case relies on a socket that still
    // listens.
    close(silent);
}

}  // namespace
