#pragma once

#include "Reports/ProblemReport.hpp"
#include "Reports/ReportSender.hpp"
#include "Settings/QuillgatePaths.hpp"

#include <QObject>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qg {

class AppModel;
class InterfaceFlags;

// Problem and crash reports from the application's side: the "Report a Problem"
// dialog, the offer of new crash reports a moment after a start, sending to the
// report service on a worker, and the e-mail path through the desktop's mail program
// with the report copied to the download folder; with no mail program, the report
// waits there and the user is told where. Nothing leaves without the user choosing
// Send, and never to anything but the report service or a mail program. Main thread only.
class ProblemReporter : public QObject {
    Q_OBJECT
  public:
    // A modal question: its texts, its buttons (the first is the default), and with
    // `form` the description and address fields (and with `links` the links checkbox).
    struct Dialog {
        std::string message;
        std::string informative;
        std::vector<std::string> buttons;
        bool form = false;
        bool links = false;
    };
    struct Answer {
        int button = -1;  // index into the buttons; -1 when closed
        std::string description;
        std::string email;
        bool links = false;
    };
    // The desktop's side: the modal dialogs, running a program without a shell, and
    // the download folder.
    struct Desktop {
        std::function<Answer(const Dialog&)> ask;
        // Runs the program and calls `done` on the main thread with whether it did what it
        // was asked, once it has ended: false when it did not start or ended with a failure.
        std::function<void(const std::string& program, const std::vector<std::string>& arguments,
                           std::function<void(bool succeeded)> done)>
            run;
        std::function<std::filesystem::path()> downloads;
        // The display name of the mail program that mailto links finally reach; none where
        // they reach no mail program (no handler, a browser, or this program with none to
        // hand them on to).
        std::function<std::optional<std::string>()> mailProgram;
        // Shows the files in the file manager.
        std::function<void(const std::vector<std::filesystem::path>&)> showFiles;
    };

    // `dsn`: the report service (default: the build's; empty: none).
    ProblemReporter(AppModel& model, InterfaceFlags& defaults, QuillgatePaths paths, Desktop desktop = {},
                    std::optional<std::string> dsn = std::nullopt, QObject* parent = nullptr);

    void reportProblem();
    void offerCrashReportsIfAny();

    // The sender of the configured DSN; none without one or when it does not parse.
    std::optional<ReportSender> sender() const;
    ProblemReport::Environment environment() const;

    // The e-mail path: the report written to a private temporary file, copied to the
    // download folder, and a mailto link with the text opened in the mail program, where
    // there is one.
    void emailProblemReport(const std::string& report, const std::string& description);
    void emailCrashReports(const std::vector<std::filesystem::path>& files, const std::string& description);

  Q_SIGNALS:
    // A send has ended (for tests): true when the service took the report.
    void sendFinished(bool sent);

  private:
    bool offerEmailAfterFailure();
    // `text`: the report text the message's body carries; the first attachment's by default.
    void compose(const std::string& subject, const std::string& body,
                 const std::vector<std::filesystem::path>& attachments,
                 const std::optional<std::string>& text = std::nullopt);
    void send(ReportSender sender, ReportSender::Report report, std::function<void()> onSent,
              std::function<void()> byEmail);
    void inform(const std::string& message, const std::string& informative);

    AppModel& model_;
    InterfaceFlags& defaults_;
    QuillgatePaths paths_;
    Desktop desktop_;
    std::string dsn_;
};

}  // namespace qg
