#include "app/Shell/ProblemReporter.hpp"

#include "Context/DesktopIndex.hpp"
#include "Mail/SchemeApps.hpp"
#include "Model/LinkText.hpp"
#include "Reports/CrashReports.hpp"
#include "Reports/ReportFiles.hpp"
#include "Reports/SystemFacts.hpp"
#include "Support/AtomicFile.hpp"
#include "Support/L10n.hpp"
#include "app/Brand/AppInfo.hpp"
#include "app/Model/AppModel.hpp"
#include "app/Model/FollowUp.hpp"
#include "app/Platform/DesktopDefaults.hpp"
#include "app/Platform/InterfaceFlags.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <algorithm>
#include <memory>

namespace qg {

namespace fs = std::filesystem;

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// Toggles a check box when the label it filters is clicked.
class ClickToggles : public QObject {
  public:
    ClickToggles(QCheckBox* box, QObject* parent) : QObject(parent), box_(box) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease) box_->toggle();
        return QObject::eventFilter(watched, event);
    }

  private:
    QCheckBox* box_;
};

// The modal dialog of a report: message, informative text, the form, the buttons.
ProblemReporter::Answer runDialog(const ProblemReporter::Dialog& content) {
    QDialog dialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint);
    dialog.setObjectName(QStringLiteral("reportDialog"));
    dialog.setWindowTitle(QStringLiteral("QuillGate"));
    auto* column = new QVBoxLayout(&dialog);
    column->setSizeConstraint(QLayout::SetFixedSize);
    auto* message = new QLabel(q(content.message));
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    column->addWidget(message);
    auto* informative = new QLabel(q(content.informative));
    informative->setWordWrap(true);
    informative->setFixedWidth(380);
    column->addWidget(informative);
    QPlainTextEdit* text = nullptr;
    QLineEdit* email = nullptr;
    QCheckBox* links = nullptr;
    if (content.form) {
        auto* prompt = new QLabel(q(L10n::tr("What happened (and what you expected):")));
        column->addWidget(prompt);
        text = new QPlainTextEdit;
        text->setAccessibleName(prompt->text());
        text->setObjectName(QStringLiteral("description"));
        text->setFixedSize(380, 96);
        text->setTabChangesFocus(true);
        column->addWidget(text);
        email = new QLineEdit;
        email->setObjectName(QStringLiteral("email"));
        email->setFixedWidth(380);
        email->setPlaceholderText(q(L10n::tr("Your email, if you\u2019d like an answer (optional)")));
        email->setAccessibleName(email->placeholderText());
        column->addWidget(email);
        if (content.links) {
            // A check box draws its text on one line: the text is a wrapping label beside
            // it instead, which toggles the box when clicked.
            const QString text =
                q(L10n::tr("Include my last 20 links and where they went (helps with routing "
                           "problems; window titles are left out)"));
            auto* row = new QHBoxLayout;
            links = new QCheckBox;
            links->setObjectName(QStringLiteral("links"));
            links->setAccessibleName(text);
            row->addWidget(links, 0, Qt::AlignTop);
            auto* label = new QLabel(text);
            label->setWordWrap(true);
            label->setFixedWidth(380 - links->sizeHint().width() - row->spacing());
            label->setBuddy(links);
            label->installEventFilter(new ClickToggles(links, label));
            row->addWidget(label);
            column->addLayout(row);
        }
    }
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    int chosen = -1;
    for (size_t i = 0; i < content.buttons.size(); ++i) {
        auto* button = new QPushButton(q(content.buttons[i]));
        // Return presses the button that has the focus, else the first one (from the form's fields).
        button->setAutoDefault(true);
        if (i == 0) button->setDefault(true);
        QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, &chosen, i] {
            chosen = static_cast<int>(i);
            dialog.accept();
        });
        row->addWidget(button);
    }
    column->addLayout(row);
    if (text) text->setFocus();
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    dialog.exec();
    ProblemReporter::Answer answer;
    answer.button = chosen;
    if (text) answer.description = text->toPlainText().toStdString();
    if (email) answer.email = email->text().toStdString();
    answer.links = links && links->isChecked();
    return answer;
}

// The mail program that mailto links finally reach: the desktop's handler, or, where that
// is this program, the one its mail chooser hands them to. A browser, a handler that is
// not installed and this program with no mail program to hand on to are none: xdg-open
// would pass the report to a browser, or nothing would open.
std::optional<std::string> mailProgramName() {
    const auto entries = DesktopIndex::load(DesktopIndex::applicationFolders()).entries();
    const auto reached = SchemeApps::reachedBy(DesktopDefaults::forType("x-scheme-handler/mailto"), entries, "mailto");
    if (reached.empty()) return std::nullopt;
    if (reached.size() > 1) return L10n::tr("the email app you pick");
    return reached.front().name.empty() ? reached.front().desktopID : reached.front().name;
}

std::string readText(const fs::path& file) {
    try {
        return AtomicFile::read(file, ReportFiles::maxReportBytes).value_or(std::string());
    } catch (const FileError&) {
        return {};
    }
}

// A report of the kind with the form's texts and this program's and system's versions.
ReportSender::Report reportOf(ReportSender::Kind kind, const ProblemReporter::Answer& answer) {
    ReportSender::Report report;
    report.kind = kind;
    report.description = LinkText::trimmed(answer.description);
    report.contactEmail = LinkText::trimmedBlanks(answer.email);
    report.appVersion = AppInfo::version();
    report.build = AppInfo::build();
    report.osVersion = SystemFacts::currentOSName();
    return report;
}

}  // namespace

ProblemReporter::ProblemReporter(AppModel& model, InterfaceFlags& defaults, QuillgatePaths paths, Desktop desktop,
                                 std::optional<std::string> dsn, QObject* parent)
    : QObject(parent), model_(model), defaults_(defaults), paths_(std::move(paths)), desktop_(std::move(desktop)),
      dsn_(dsn.value_or(AppInfo::reportsDSN())) {
    if (!desktop_.ask) desktop_.ask = runDialog;
    if (!desktop_.run)
        desktop_.run = [this](const std::string& program, const std::vector<std::string>& arguments,
                              std::function<void(bool)> done) {
            // xdg-open ends with a failure when nothing on the desktop takes the link, and
            // with success once the program that takes it has it (or, for some mail
            // programs, once their window closes): its own answer is waited for, however
            // long it takes. The process object lives until it ends.
            auto* process = new QProcess(this);
            auto answered = std::make_shared<bool>(false);
            auto answer = [answered, done = std::move(done)](bool succeeded) {
                if (*answered) return;
                *answered = true;
                done(succeeded);
            };
            connect(process, &QProcess::finished, this, [process, answer](int code, QProcess::ExitStatus status) {
                answer(status == QProcess::NormalExit && code == 0);
                process->deleteLater();
            });
            connect(process, &QProcess::errorOccurred, this, [process, answer](QProcess::ProcessError error) {
                if (error != QProcess::FailedToStart) return;
                answer(false);
                process->deleteLater();
            });
            process->setStandardInputFile(QProcess::nullDevice());
            process->setStandardOutputFile(QProcess::nullDevice());
            process->setStandardErrorFile(QProcess::nullDevice());
            QStringList list;
            for (const auto& argument : arguments) list << q(argument);
            process->start(q(program), list);
        };
    if (!desktop_.downloads)
        desktop_.downloads = [] {
            // Qt reads the user's folders (user-dirs.dirs) itself: no helper to wait for.
            auto folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation).toStdString();
            return ReportFiles::downloadsFolder(folder, QDir::homePath().toStdString());
        };
    if (!desktop_.mailProgram) desktop_.mailProgram = mailProgramName;
    if (!desktop_.showFiles)
        desktop_.showFiles = [](const std::vector<fs::path>& files) {
            // The file manager selects them when it offers the freedesktop interface; nothing waits for it.
            if (!QDBusConnection::sessionBus().isConnected()) return;
            QStringList uris;
            for (const auto& file : files) uris << QUrl::fromLocalFile(q(file.string())).toString();
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
            call << uris << QString();
            QDBusConnection::sessionBus().asyncCall(call);
        };
}

std::optional<ReportSender> ProblemReporter::sender() const {
    if (dsn_.empty()) return std::nullopt;
    auto dsn = ReportSender::DSN::parse(dsn_);
    if (!dsn) return std::nullopt;
    return ReportSender(*dsn);
}

ProblemReport::Environment ProblemReporter::environment() const {
    ProblemReport::Environment environment;
    environment.appVersion = AppInfo::version();
    environment.build = AppInfo::build();
    environment.os = SystemFacts::currentOSName();
    environment.architecture = SystemFacts::buildArchitecture();
    environment.isDefaultBrowser = model_.services().isDefaultBrowser();
    for (const auto& browser : model_.config().catalog().browsers)
        environment.browsers.push_back(browser.definition.name);
    environment.ruleCount = static_cast<int64_t>(model_.config().rules().rules.size());
    environment.windowRuleNames = ProblemReport::windowRuleNames(model_.config().rules());
    return environment;
}

void ProblemReporter::inform(const std::string& message, const std::string& informative) {
    desktop_.ask({message, informative, {L10n::tr("OK")}, false, false});
}

void ProblemReporter::reportProblem() {
    model_.start();
    auto service = sender();
    // What the buttons do is said as it will happen: this build's report service takes the
    // report, or the mail program writes it, or, with none, it waits in a file.
    Dialog dialog{L10n::tr("Report a Problem"), {}, {}, true, true};
    if (service) {
        dialog.informative = L10n::tr(
            "Sent to K7W with your description: QuillGate and system versions, your browsers and which "
            "settings are on. Nothing else, and nothing until you click Send.");
        dialog.buttons = {L10n::tr("Send"), L10n::tr("Cancel"), L10n::tr("Send by Email\u2026")};
    } else if (auto program = desktop_.mailProgram()) {
        dialog.informative = L10n::tr(
            "Your email app (%@) opens a message to %@ with your description: QuillGate and system "
            "versions, your browsers and which settings are on. Nothing else, and nothing is sent until "
            "you send that message.",
            {*program, AppInfo::supportEmail()});
        dialog.buttons = {L10n::tr("Send by Email\u2026"), L10n::tr("Cancel")};
    } else {
        dialog.informative = L10n::tr(
            "No email app is set up, so nothing is sent: Save Report writes your description, QuillGate "
            "and system versions, your browsers and which settings are on to a file, for you to send to "
            "%@ from any email program.",
            {AppInfo::supportEmail()});
        dialog.buttons = {L10n::tr("Save Report"), L10n::tr("Cancel")};
    }
    const Answer answer = desktop_.ask(dialog);
    // With a service: Send (0) or Send by Email… (2); without one, the first button.
    const bool byService = service && answer.button == 0;
    if (!byService && answer.button != (service ? 2 : 0)) return;

    std::optional<std::vector<LogEntry>> links;
    if (answer.links) {
        const auto& logged = model_.routing().entries();
        std::vector<LogEntry> entries(logged.begin(), logged.end());
        std::stable_sort(entries.begin(), entries.end(),
                         [](const LogEntry& a, const LogEntry& b) { return a.receivedAt > b.receivedAt; });
        if (entries.size() > ProblemReport::linkLimit)
            entries.erase(entries.begin() + ProblemReport::linkLimit, entries.end());
        links = std::move(entries);
    }
    const ProblemReport::Environment environment = this->environment();
    const std::string text =
        ProblemReport::text(environment, model_.config().settings(), links, std::chrono::system_clock::now());
    const std::string description = LinkText::trimmed(answer.description);
    if (!byService) {
        emailProblemReport(text, description);
        return;
    }
    ReportSender::Report report = reportOf(ReportSender::Kind::problem, answer);
    report.report = text;
    const std::string email = LinkText::trimmedBlanks(answer.email);
    send(
        *service, std::move(report),
        [this, email] {
            inform(L10n::tr("Thanks, your report was sent."),
                   email.empty() ? std::string() : L10n::tr("We\u2019ll answer at %@.", {email}));
        },
        [this, text, description] { emailProblemReport(text, description); });
}

void ProblemReporter::offerCrashReportsIfAny() {
    const Timestamp now = std::chrono::system_clock::now();
    const auto last = defaults_.date(InterfaceFlags::lastCrashReportCheck);
    defaults_.setDate(InterfaceFlags::lastCrashReportCheck, now);
    if (!last) return;  // the first check only notes the time
    const auto files = CrashReports::newest(CrashReports::find(CrashReports::directory(paths_), *last));
    if (files.empty()) return;

    auto service = sender();
    Dialog dialog{L10n::tr("QuillGate quit unexpectedly"), {}, {}, true, false};
    const std::string kept = L10n::tr(
        "QuillGate kept a crash report: what it was doing when it stopped, no personal "
        "data.");
    if (service) {
        dialog.informative =
            kept + " " + L10n::tr("Sending it to K7W helps fix the problem. Nothing is sent unless you click Send.");
        dialog.buttons = {L10n::tr("Send"), L10n::tr("Not Now")};
    } else if (auto program = desktop_.mailProgram()) {
        dialog.informative =
            kept + " " +
            L10n::tr(
                "Sending it to %@ helps fix the problem: your email app (%@) opens a message with it, and "
                "nothing is sent until you send that message.",
                {AppInfo::supportEmail(), *program});
        dialog.buttons = {L10n::tr("Send by Email\u2026"), L10n::tr("Not Now")};
    } else {
        dialog.informative =
            kept + " " +
            L10n::tr(
                "No email app is set up, so nothing is sent: Save Report keeps it in your Downloads folder, "
                "for you to send to %@ from any email program.",
                {AppInfo::supportEmail()});
        dialog.buttons = {L10n::tr("Save Report"), L10n::tr("Not Now")};
    }
    const Answer answer = desktop_.ask(dialog);
    if (answer.button != 0) return;
    const std::string description = LinkText::trimmed(answer.description);
    if (!service) {
        emailCrashReports(files, description);
        return;
    }
    ReportSender::Report report = reportOf(ReportSender::Kind::crash, answer);
    for (const auto& file : files) report.crashes.push_back({file.filename().string(), readText(file)});
    send(
        *service, std::move(report), [this] { inform(L10n::tr("Thanks, the crash report was sent."), ""); },
        [this, files, description] { emailCrashReports(files, description); });
}

void ProblemReporter::send(ReportSender sender, ReportSender::Report report, std::function<void()> onSent,
                           std::function<void()> byEmail) {
    auto sending = QtConcurrent::run([sender, report = std::move(report)]() -> std::optional<std::string> {
        try {
            sender.send(report);
            return std::nullopt;
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
    });
    followUp(this, std::move(sending),
             [this, onSent = std::move(onSent), byEmail = std::move(byEmail)](std::optional<std::string> error) {
                 Q_EMIT sendFinished(!error);
                 if (!error) {
                     onSent();
                     return;
                 }
                 if (offerEmailAfterFailure()) byEmail();
             });
}

bool ProblemReporter::offerEmailAfterFailure() {
    const Answer answer =
        desktop_.ask({L10n::tr("The report could not be sent"),
                      L10n::tr("QuillGate could not reach %@. Send it by email instead?", {AppInfo::reportsHost()}),
                      {L10n::tr("Send by Email\u2026"), L10n::tr("Cancel")},
                      false,
                      false});
    return answer.button == 0;
}

void ProblemReporter::emailProblemReport(const std::string& report, const std::string& description) {
    const std::string name = "QuillGate report " + ReportFiles::stamp(std::chrono::system_clock::now()) + ".txt";
    const std::string prompt = L10n::tr("What happened (and what you expected):");
    // The file holds the description as well: without a mail program, it is all that is sent.
    const std::string described = description.empty() ? report : prompt + "\n" + description + "\n\n" + report;
    fs::path file;
    try {
        file = ReportFiles::writeTemporary(described, name);
    } catch (const FileError& error) {
        model_.alerts().showFailure(L10n::tr("Could not make the report"), error.what());
        return;
    }
    const std::string body = (description.empty() ? prompt : description) + "\n\n";
    compose("QuillGate problem report", body, {file}, report);
}

void ProblemReporter::emailCrashReports(const std::vector<fs::path>& files, const std::string& description) {
    const std::string body =
        (description.empty() ? L10n::tr("What were you doing when QuillGate quit (optional):") : description) + "\n\n";
    compose("QuillGate crash report", body, files);
}

void ProblemReporter::compose(const std::string& subject, const std::string& body,
                              const std::vector<fs::path>& attachments, const std::optional<std::string>& text) {
    const fs::path downloads = desktop_.downloads();
    const auto copies = ReportFiles::copyInto(attachments, downloads);
    const std::string reportText = text ? *text : attachments.empty() ? std::string() : readText(attachments.front());
    std::string note;
    if (!copies.empty()) {
        std::string names;
        for (const auto& copy : copies) names += (names.empty() ? "" : ", ") + copy.filename().string();
        note = L10n::tr("The full report is in your Downloads folder: %@", {names});
    }
    const auto link =
        ProblemReport::mailto(AppInfo::supportEmail(), subject, body + note, reportText,
                              L10n::tr("(Report shortened: please attach the file from your Downloads folder.)"), 4000);
    if (!link) {
        model_.alerts().showFailure(L10n::tr("Could not write the report email"),
                                    L10n::tr("No support address is set in this build."));
        return;
    }
    // The report is handed on only to a mail program: given to xdg-open without one, it
    // would reach a browser (which takes the link for a web address), or nothing. What the
    // user is told depends on what happened: the mail program opened, or the report waits
    // where it was put.
    std::vector<fs::path> files = copies.empty() ? attachments : copies;
    auto waits = [this, copies, files](const std::string& message) {
        std::string paths;
        for (const auto& file : files) paths += (paths.empty() ? "" : ", ") + file.string();
        inform(message, L10n::tr("The report is at %@. Send it to %@ from any email program.",
                                 {paths, AppInfo::supportEmail()}));
        if (!copies.empty()) desktop_.showFiles(copies);
    };
    const auto program = desktop_.mailProgram();
    if (!program) {
        waits(L10n::tr("No email app is set up"));
        return;
    }
    desktop_.run("xdg-open", {*link}, [this, copies, downloads, program, waits](bool opened) {
        if (!opened) {
            waits(L10n::tr("Could not open your email app"));
            return;
        }
        if (copies.empty()) return;
        inform(L10n::tr("Your email app opens with the report"),
               L10n::tr("The report is in the message. A copy is also in your Downloads folder (%@) if you "
                        "want to attach it in %@.",
                        {downloads.string(), *program}));
        desktop_.showFiles(copies);
    });
}

}  // namespace qg
