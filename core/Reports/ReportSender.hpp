#pragma once

#include "Model/UUID.hpp"
#include "Support/EnumText.hpp"
#include "Support/HTTPGet.hpp"
#include "Support/Time.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// A report that could not be delivered; the text names the cause, never the key.
class ReportError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Delivers a problem report or crash reports to the report service: one JSON event
// per report, POSTed to the store endpoint that the DSN names (event protocol 7).
// One attempt; every failure is thrown to the caller.
class ReportSender {
  public:
    // The largest number of characters of one crash file that goes into an event.
    static constexpr size_t crashLimit = 200000;

    struct DSN {
        std::string endpoint;   // scheme, host and port, "/api/" project "/store/"
        std::string publicKey;  // the DSN's user part
        std::string host;       // for the texts that name the service
        bool loopback = false;  // a test server on this machine (plain http allowed)

        // "https://KEY@HOST[:PORT]/…/PROJECT": a key, a host and a numeric last path
        // segment are required. Plain http is taken only towards a loopback address.
        static std::optional<DSN> parse(std::string_view text);
        bool operator==(const DSN&) const = default;
    };

    enum class Kind { problem, crash };

    struct CrashFile {
        std::string name;
        std::string content;
    };

    struct Report {
        Kind kind = Kind::problem;
        std::string description;
        std::optional<std::string> contactEmail;
        std::string report;  // the problem report text; empty for crash reports
        std::vector<CrashFile> crashes;
        std::string appVersion;
        std::string build;
        std::string osVersion;
    };

    explicit ReportSender(DSN dsn, std::chrono::milliseconds timeout = std::chrono::seconds(20))
        : dsn_(std::move(dsn)), timeout_(timeout) {}

    const DSN& dsn() const { return dsn_; }

    // The event of a report: identifier, time, level, message, release, tags, the
    // operating system, the texts and crash files in "extra", the contact address.
    static nlohmann::json event(const Report& report, const UUID& id, Timestamp now);
    // The first line of the description with text, at most 120 characters, else
    // "Problem report"; for crashes "Crash report — " and the first file's name.
    static std::string summary(const Report& report);

    // The POST of a report's event with a new identifier and the current time.
    HTTPGet::Request request(const Report& report) const;
    // Sends one report; a status from 200 to 299 counts as sent. Throws ReportError.
    void send(const Report& report) const;

  private:
    DSN dsn_;
    std::chrono::milliseconds timeout_;
};

namespace ReportKinds {
inline constexpr auto names =
    enumText<ReportSender::Kind>({{ReportSender::Kind::problem, "problem"}, {ReportSender::Kind::crash, "crash"}});
inline std::string_view text(ReportSender::Kind kind) { return names.text(kind); }
inline std::optional<ReportSender::Kind> fromText(std::string_view text) { return names.fromText(text); }
}  // namespace ReportKinds

}  // namespace qg
