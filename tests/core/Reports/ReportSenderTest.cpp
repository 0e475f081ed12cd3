#include "Reports/ReportSender.hpp"

#include "support/CaptureServer.hpp"
#include "support/Files.hpp"
#include "support/Wait.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

using namespace qg;
using namespace qgtest;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

ReportSender::Report problem(std::string description = "It broke") {
    ReportSender::Report report;
    report.kind = ReportSender::Kind::problem;
    report.description = std::move(description);
    report.report = "QuillGate problem report\n";
    report.appVersion = "1.2.0";
    report.build = "abc1234";
    report.osVersion = "Debian GNU/Linux 12 (bookworm)";
    return report;
}

Timestamp at(long long seconds) { return Timestamp(std::chrono::seconds(seconds)); }

}  // namespace

TEST(ReportSenderTest, DSNsAreReadOrRefused) {
    struct Case {
        const char* text;
        const char* endpoint;  // nullptr: refused
    };
    const Case cases[] = {
        {"https://key@reports.example.com/42", "https://reports.example.com/api/42/store/"},
        {"https://key:secret@reports.example.com:8443/a/b/42/?x=1#f", "https://reports.example.com:8443/api/42/store/"},
        {"http://key@127.0.0.1:9000/7", "http://127.0.0.1:9000/api/7/store/"},
        {"http://key@[::1]:9000/7", "http://[::1]:9000/api/7/store/"},
        {"http://key@reports.example.com/42", nullptr},  // plain http only to this machine
        {"ftp://key@reports.example.com/42", nullptr},
        {"https://reports.example.com/42", nullptr},
        {"https://@reports.example.com/42", nullptr},
        {"https://key@/42", nullptr},
        {"https://key@reports.example.com", nullptr},
        {"https://key@reports.example.com/", nullptr},
        {"https://key@reports.example.com/4a2", nullptr},
        {"not a dsn", nullptr},
    };
    for (const auto& c : cases) {
        auto dsn = ReportSender::DSN::parse(c.text);
        if (!c.endpoint) {
            EXPECT_FALSE(dsn) << c.text;
            continue;
        }
        ASSERT_TRUE(dsn) << c.text;
        EXPECT_EQ(dsn->endpoint, c.endpoint) << c.text;
        EXPECT_EQ(dsn->publicKey, "key") << c.text;
    }
}

TEST(ReportSenderTest, ProblemEventCarriesTheReport) {
    auto report = problem("\n\n  First line with text\t\nmore");
    report.contactEmail = "  me@example.org\t";
    const UUID id = *UUID::parse("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    const auto event = ReportSender::event(report, id, at(1765700000));
    EXPECT_EQ(event["event_id"], "0a1b2c3d4e5f4a6b8c7d9e0f1a2b3c4d");
    EXPECT_EQ(event["timestamp"], "2025-12-14T08:13:20Z");
    EXPECT_EQ(event["platform"], "native");
    EXPECT_EQ(event["level"], "info");
    EXPECT_EQ(event["logger"], "quillgate.problem");
    EXPECT_EQ(event["message"]["formatted"], "First line with text");
    EXPECT_EQ(event["release"], "quillgate@1.2.0+abc1234");
    EXPECT_EQ(event["tags"], nlohmann::json({{"kind", "problem"}, {"build", "abc1234"}}));
    EXPECT_EQ(event["contexts"]["os"],
              nlohmann::json({{"name", "Linux"}, {"version", "Debian GNU/Linux 12 (bookworm)"}}));
    EXPECT_EQ(event["extra"]["report"], "QuillGate problem report\n");
    EXPECT_EQ(event["user"]["email"], "me@example.org");
}

TEST(ReportSenderTest, Summaries) {
    struct Case {
        std::string description;
        std::string summary;
    };
    const std::string long200(200, 'x');
    const std::vector<Case> cases = {
        {"", "Problem report"},
        {"\n\n", "Problem report"},
        {"   \nlater text", "Problem report"},  // only the first piece counts
        {long200, std::string(120, 'x')},
        {"é" + std::string(130, 'y'), "é" + std::string(119, 'y')},
    };
    for (const auto& c : cases) EXPECT_EQ(ReportSender::summary(problem(c.description)), c.summary) << c.description;
}

TEST(ReportSenderTest, CrashEventNumbersFilesAndCutsLongOnes) {
    ReportSender::Report report = problem("");
    report.kind = ReportSender::Kind::crash;
    report.report.clear();
    report.contactEmail = " \t ";
    report.crashes = {{"Quillgate-a.crash", std::string(250000, 'c')}, {"Quillgate-b.crash", "0123456789"}};
    const auto event = ReportSender::event(report, UUID::random(), at(0));
    EXPECT_EQ(event["level"], "fatal");
    EXPECT_EQ(event["logger"], "quillgate.crash");
    EXPECT_EQ(event["message"]["formatted"], "Crash report — Quillgate-a.crash");
    EXPECT_EQ(event["extra"]["crash_1_Quillgate-a.crash"].get<std::string>().size(), ReportSender::crashLimit);
    EXPECT_EQ(event["extra"]["crash_2_Quillgate-b.crash"], "0123456789");
    EXPECT_FALSE(event.contains("user"));

    report.crashes.clear();
    const auto bare = ReportSender::event(report, UUID::random(), at(0));
    EXPECT_EQ(bare["message"]["formatted"], "Crash report");
    for (const auto& [key, value] : bare["extra"].items()) EXPECT_THAT(key, Not(HasSubstr("crash_")));
}

namespace {

// A sender to the capture server.
ReportSender senderFor(const CaptureServer& server, std::chrono::milliseconds timeout = qgtest::patience) {
    return ReportSender(*ReportSender::DSN::parse(server.dsn("public-key", "99")), timeout);
}

}  // namespace

TEST(ReportSenderTest, PostsTheEventToTheStoreEndpoint) {
    CaptureServer server(200);
    auto report = problem("Links open in the wrong profile\nsecond line");
    report.report = "a/b \"quoted\" ünïcode\n";
    ASSERT_NO_THROW(senderFor(server).send(report));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request["path"], "/api/99/store/");
    EXPECT_EQ(request["headers"]["Content-Type"], "application/json");
    EXPECT_EQ(request["headers"]["X-Sentry-Auth"],
              "Sentry sentry_version=7, sentry_client=quillgate/1.2.0, sentry_key=public-key");
    ASSERT_TRUE(request["event"].is_object()) << "Python could not read the body as JSON";
    EXPECT_EQ(request["event"]["message"]["formatted"], "Links open in the wrong profile");
    EXPECT_EQ(request["event"]["extra"]["report"], report.report);
    EXPECT_EQ(request["event"]["event_id"].get<std::string>().size(), 32u);
}

TEST(ReportSenderTest, OnlyTwoHundredsCountAsSent) {
    for (int status : {200, 204, 300, 413, 500}) {
        CaptureServer server(status);
        const bool ok = status < 300;
        try {
            senderFor(server).send(problem());
            EXPECT_TRUE(ok) << status;
        } catch (const ReportError& error) {
            EXPECT_FALSE(ok) << status;
            EXPECT_THAT(error.what(), HasSubstr(std::to_string(status)));
            EXPECT_THAT(error.what(), Not(HasSubstr("public-key")));
        }
        EXPECT_EQ(server.requests().size(), 1u) << "one attempt, no retry: " << status;
    }
}

TEST(ReportSenderTest, AServerThatNeverAnswersTimesOut) {
    CaptureServer server(0);
    EXPECT_THROW(senderFor(server, std::chrono::milliseconds(500)).send(problem()), ReportError);
}

TEST(ReportSenderTest, NobodyListeningIsAFailure) {
    int port = 0;
    {
        CaptureServer gone(200);
        port = gone.port;
    }
    ReportSender sender(*ReportSender::DSN::parse("http://k@127.0.0.1:" + std::to_string(port) + "/1"),
                        std::chrono::seconds(2));
    EXPECT_THROW(sender.send(problem()), ReportError);
}
