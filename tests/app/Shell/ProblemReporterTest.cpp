#include "app/Shell/ProblemReporter.hpp"

#include "AppFakes.hpp"
#include "FakeIntegration.hpp"
#include "Reports/CrashReports.hpp"
#include "TestSupport.hpp"
#include "app/Model/AppModel.hpp"
#include "app/Platform/InterfaceFlags.hpp"
#include "support/CaptureServer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <deque>
#include <fstream>

using namespace qg;
using namespace qgtest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// A model and a reporter whose dialogs answer from a list and whose desktop records
// what it is asked to start.
struct ReporterFixture {
    ModelFixture model;
    std::deque<ProblemReporter::Answer> answers;
    std::vector<std::string> dialogs;  // "MESSAGE | INFORMATIVE"
    std::vector<std::vector<std::string>> buttons;
    std::vector<std::vector<std::string>> started;
    std::unique_ptr<ProblemReporter> reporter;
    bool sent = false;
    int finished = 0;
    bool opens = true;                     // what the opener reports
    std::function<void(bool)> unanswered;  // with `waiting`, the opener's answer still to give
    bool waiting = false;
    std::optional<std::string> mailProgram = "Fake Mail";

    ProblemReporter& make(std::optional<std::string> dsn = std::string()) {
        model.integration = std::make_unique<FakeIntegration>();
        AppModel& m = model.make();
        m.start();
        EXPECT_TRUE(model.settle());
        ProblemReporter::Desktop desktop;
        desktop.ask = [this](const ProblemReporter::Dialog& dialog) {
            dialogs.push_back(dialog.message + " | " + dialog.informative);
            buttons.push_back(dialog.buttons);
            if (answers.empty()) return ProblemReporter::Answer{};
            auto answer = answers.front();
            answers.pop_front();
            return answer;
        };
        desktop.run = [this](const std::string& program, const std::vector<std::string>& arguments,
                             std::function<void(bool)> done) {
            std::vector<std::string> line{program};
            line.insert(line.end(), arguments.begin(), arguments.end());
            started.push_back(line);
            if (waiting)
                unanswered = std::move(done);
            else
                done(opens);
        };
        desktop.downloads = [this] { return downloads(); };
        desktop.mailProgram = [this] { return mailProgram; };
        desktop.showFiles = [](const std::vector<std::filesystem::path>&) {};
        reporter = std::make_unique<ProblemReporter>(m, *model.defaults, model.paths(), desktop, dsn);
        QObject::connect(reporter.get(), &ProblemReporter::sendFinished, [this](bool ok) {
            sent = ok;
            ++finished;
        });
        return *reporter;
    }
    std::filesystem::path downloads() const { return model.dir.path / "Downloads"; }
    std::filesystem::path crashes() const { return CrashReports::directory(model.paths()); }
    // A crash report modified at `time`.
    void crash(const std::string& name, Timestamp time) const {
        writeFile(crashes() / name, "QuillGate crash report\nSignal: 11 (SIGSEGV)\n" + name + "\n");
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ::utimensat(AT_FDCWD, (crashes() / name).c_str(), times, 0);
    }
};

ProblemReporter::Answer answer(int button, std::string description = {}, std::string email = {}, bool links = false) {
    return {button, std::move(description), std::move(email), links};
}

}  // namespace

TEST(ProblemReporterTest, TheFirstCheckOnlyNotesTheTimeAndNotNowIsFinal) {
    ReporterFixture f;
    ProblemReporter& reporter = f.make();
    f.crash("Quillgate-0.crash", std::chrono::system_clock::now() - std::chrono::hours(1));
    reporter.offerCrashReportsIfAny();
    EXPECT_TRUE(f.dialogs.empty());
    ASSERT_TRUE(f.model.defaults->date(InterfaceFlags::lastCrashReportCheck));

    // Newer reports and one older than the check: one offer, then none again.
    const Timestamp checked = std::chrono::system_clock::now() - std::chrono::minutes(5);
    f.model.defaults->setDate(InterfaceFlags::lastCrashReportCheck, checked);
    for (int i = 1; i <= 5; ++i)
        f.crash("Quillgate-" + std::to_string(i) + ".crash", checked + std::chrono::seconds(5));
    f.crash("Quillgate-old.crash", checked - std::chrono::seconds(5));
    f.answers = {answer(1)};  // Not Now
    reporter.offerCrashReportsIfAny();
    ASSERT_THAT(f.dialogs, ElementsAre(StartsWith("QuillGate quit unexpectedly | ")));
    reporter.offerCrashReportsIfAny();
    EXPECT_EQ(f.dialogs.size(), 1u);
    EXPECT_TRUE(f.started.empty());
}

TEST(ProblemReporterTest, CrashReportsWithoutAServiceGoByEmailWithTheNewestThree) {
    ReporterFixture f;
    ProblemReporter& reporter = f.make();
    const Timestamp checked = std::chrono::system_clock::now() - std::chrono::minutes(5);
    f.model.defaults->setDate(InterfaceFlags::lastCrashReportCheck, checked);
    for (int i = 1; i <= 5; ++i)
        f.crash("Quillgate-" + std::to_string(i) + ".crash", checked + std::chrono::seconds(5));
    writeFile(f.downloads() / "Quillgate-3.crash", "the user's own file");
    f.answers = {answer(0, " \n "), answer(0)};  // Send with an empty description, then OK
    reporter.offerCrashReportsIfAny();

    ASSERT_EQ(f.started.size(), 1u);
    ASSERT_EQ(f.started[0].size(), 2u);
    EXPECT_EQ(f.started[0][0], "xdg-open");
    const std::string& link = f.started[0][1];
    EXPECT_THAT(link, StartsWith("mailto:"));
    EXPECT_THAT(link, HasSubstr("subject=QuillGate%20crash%20report&body=What%20were%20you%20doing"));
    EXPECT_THAT(link, HasSubstr("Quillgate-3.crash%0A"));  // the first attachment's text
    EXPECT_EQ(readFile(f.downloads() / "Quillgate-3.crash"), "the user's own file");
    EXPECT_TRUE(std::filesystem::exists(f.downloads() / "Quillgate-3 2.crash"));
    EXPECT_TRUE(std::filesystem::exists(f.downloads() / "Quillgate-5.crash"));
    EXPECT_FALSE(std::filesystem::exists(f.downloads() / "Quillgate-2.crash"));
    ASSERT_EQ(f.dialogs.size(), 2u);
    EXPECT_THAT(f.dialogs[1], StartsWith("Your email app opens with the report | "));
    EXPECT_THAT(f.dialogs[1], HasSubstr("Fake Mail"));
}

TEST(ProblemReporterTest, AProblemReportIsSentOrOfferedByEmail) {
    {
        SCOPED_TRACE("sent");
        CaptureServer server(200);
        ReporterFixture f;
        ProblemReporter& reporter = f.make(server.dsn("key", "5"));
        f.answers = {answer(0, "Links open twice\n", "  me@example.org\t", true), answer(0)};
        reporter.reportProblem();
        ASSERT_TRUE(waitFor([&] { return f.finished == 1; }));
        EXPECT_TRUE(f.sent);
        EXPECT_THAT(f.dialogs, ElementsAre(StartsWith("Report a Problem | "),
                                           "Thanks, your report was sent. | We\u2019ll answer at me@example.org."));
        const std::string captured = server.captured();
        EXPECT_THAT(captured, HasSubstr("\"formatted\": \"Links open twice\""));
        EXPECT_THAT(captured, HasSubstr("Last 0 links (window titles left out)"));
        EXPECT_TRUE(f.started.empty());
    }
    {
        SCOPED_TRACE("refused, then by e-mail");
        CaptureServer server(500);
        ReporterFixture f;
        ProblemReporter& reporter = f.make(server.dsn("key", "5"));
        f.answers = {answer(0, "It broke"), answer(0), answer(0)};  // Send, Send by Email…, OK
        reporter.reportProblem();
        ASSERT_TRUE(waitFor([&] { return f.finished == 1; }));
        EXPECT_FALSE(f.sent);
        ASSERT_GE(f.dialogs.size(), 2u);
        EXPECT_THAT(f.dialogs[1], StartsWith("The report could not be sent | "));
        ASSERT_EQ(f.started.size(), 1u);
        EXPECT_THAT(f.started[0][1], HasSubstr("subject=QuillGate%20problem%20report&body=It%20broke%0A%0A"));
        EXPECT_THAT(f.started[0][1], HasSubstr("Links:%20not%20included."));
    }
    {
        SCOPED_TRACE("cancelled");
        ReporterFixture f;
        ProblemReporter& reporter = f.make();
        f.answers = {answer(1, "never mind")};
        reporter.reportProblem();
        EXPECT_EQ(f.dialogs.size(), 1u);
        EXPECT_TRUE(f.started.empty());
        EXPECT_FALSE(std::filesystem::exists(f.downloads()));
    }
}

TEST(ProblemReporterTest, WithoutAMailProgramNothingIsHandedOnAndTheNoteSaysWhereTheReportIs) {
    struct Case {
        const char* name;
        bool service;
        std::optional<std::string> mailProgram;
        bool opens;
        std::vector<std::string> buttons;
        const char* says;     // in the dialog's text
        const char* message;  // of the note that follows
    };
    const std::string save = "Save Report", email = "Send by Email\u2026";
    for (const Case& c : {Case{"no mail program",
                               false,
                               std::nullopt,
                               true,
                               {save, "Cancel"},
                               "nothing is sent",
                               "No email app is set up"},
                          Case{"no mail program, the service's e-mail button",
                               true,
                               std::nullopt,
                               true,
                               {"Send", "Cancel", email},
                               "Sent to K7W",
                               "No email app is set up"},
                          Case{"the mail program failed",
                               false,
                               "Fake Mail",
                               false,
                               {email, "Cancel"},
                               "Your email app (Fake Mail) opens a message to support@",
                               "Could not open your email app"}}) {
        SCOPED_TRACE(c.name);
        CaptureServer server(200);
        ReporterFixture f;
        f.opens = c.opens;
        f.mailProgram = c.mailProgram;
        ProblemReporter& reporter = f.make(c.service ? server.dsn("key", "5") : std::string());
        f.answers = {answer(c.service ? 2 : 0, "It broke", {}, true), answer(0)};  // by e-mail, OK
        reporter.reportProblem();
        ASSERT_EQ(f.dialogs.size(), 2u);
        EXPECT_EQ(f.buttons[0], c.buttons);
        EXPECT_THAT(f.dialogs[0], HasSubstr(c.says));
        EXPECT_THAT(f.dialogs[1], StartsWith(std::string(c.message) + " | The report is at " +
                                             (f.downloads() / "QuillGate report ").string()));
        EXPECT_THAT(f.dialogs[1], HasSubstr("support@"));
        EXPECT_EQ(f.started.size(), c.mailProgram ? 1u : 0u);
        EXPECT_EQ(f.finished, 0);
        // The file sent by hand holds the description.
        for (const auto& copy : std::filesystem::directory_iterator(f.downloads()))
            EXPECT_THAT(readFile(copy.path()),
                        StartsWith("What happened (and what you expected):\nIt broke\n\nQuillGate problem report"));
    }
}

TEST(ProblemReporterTest, TheNoteWaitsForTheOpenersAnswer) {
    for (const bool opened : {true, false}) {
        SCOPED_TRACE(opened);
        ReporterFixture f;
        f.waiting = true;
        ProblemReporter& reporter = f.make();
        f.answers = {answer(0, "It broke"), answer(0)};  // Send by Email…, OK
        reporter.reportProblem();
        ASSERT_EQ(f.started.size(), 1u);
        EXPECT_EQ(f.dialogs.size(), 1u);
        ASSERT_TRUE(f.unanswered);
        f.unanswered(opened);
        ASSERT_EQ(f.dialogs.size(), 2u);
        EXPECT_THAT(f.dialogs[1], StartsWith(opened ? "Your email app opens with the report | "
                                                    : "Could not open your email app | The report is at "));
    }
}
