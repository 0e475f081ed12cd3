/*
 * Sends a report to a Sentry-style service as one JSON event. DSN::parse checks the configured
 * address and derives the endpoint and key from it. send then calls request, which wraps the
 * output of event, and event takes its headline from summary. Failure reaches the caller as a
 * ReportError, both when the transfer fails and when the service answers with a status outside 200
 * to 299.
 */
#include "Reports/ReportSender.hpp"

#include "Model/LinkText.hpp"
#include "Model/URL.hpp"
#include "Reports/ProblemReport.hpp"
#include "Support/Unicode.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

namespace qg {

namespace {

// Judges the text alone and resolves no names, so another name that points to this machine does
// not count. For IPv4 the whole 127 block does: s_addr is in network order, and after ntohl the
// shift leaves the first number, 127 for 127.0.0.1.
bool isLoopbackHost(const std::string& host) {
    if (host == "localhost") return true;
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

}  // namespace

std::optional<ReportSender::DSN> ReportSender::DSN::parse(std::string_view text) {
    auto url = URL::parse(text);
    if (!url || !url->scheme()) return std::nullopt;
    std::string scheme = Unicode::asciiLower(*url->scheme());
    auto host = url->host();
    if (!host || host->empty()) return std::nullopt;
    auto user = url->user();
    if (!user || user->empty()) return std::nullopt;
    DSN dsn;
    dsn.loopback = isLoopbackHost(*host);
    // The key travels in a request header, so plain http is accepted just for a loopback host,
    // where it does not leave the machine.
    if (scheme != "https" && !(scheme == "http" && dsn.loopback)) return std::nullopt;

    std::string project;
    const std::string& path = url->rawPath();
    size_t end = path.size();
    while (end > 0 && path[end - 1] == '/') --end;
    // The project is the last path segment, with trailing slashes ignored. For "/42/" end is 3 and
    // start is 1, which gives "42". For "/" end is 0 and start is 1, so the project stays empty
    // and the address is refused.
    size_t start = path.rfind('/', end == 0 ? 0 : end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    if (end > start) project = path.substr(start, end - start);
    if (project.empty()) return std::nullopt;
    // The second test is needed because decimal digits of other scripts lie above 0x7F. What
    // passes can go into the endpoint's path without escaping.
    for (char32_t c : Unicode::codePoints(project))
        if (!Unicode::isDecimalDigit(c) || c > 0x7F) return std::nullopt;

    // The endpoint is put together anew from scheme, host and port, so the key in the user part
    // and any query are not carried over into it.
    URLParts parts;
    parts.scheme = scheme;
    parts.hasAuthority = true;
    parts.host = url->parts().host;
    parts.port = url->port();
    parts.path = "/api/" + project + "/store/";
    auto endpoint = URL::fromParts(parts);
    if (!endpoint) return std::nullopt;
    dsn.endpoint = endpoint->absoluteString();
    dsn.publicKey = *user;
    dsn.host = *host;
    return dsn;
}

std::string ReportSender::summary(const Report& report) {
    if (report.kind == Kind::crash)
        return report.crashes.empty() ? std::string("Crash report") : "Crash report — " + report.crashes.front().name;
    const std::string& description = report.description;
    // Leading line feeds are skipped and the next line becomes the headline: "\n\nPicker
    // fails\nDetails" gives "Picker fails". If that line holds nothing but blanks, the general
    // title is used and later lines are not tried.
    size_t start = 0;
    while (start < description.size() && description[start] == '\n') ++start;
    if (start < description.size()) {
        const size_t end = description.find('\n', start);
        const std::string first =
            LinkText::trimmedBlanks(description.substr(start, end == std::string::npos ? end : end - start));
        if (!first.empty()) return ProblemReport::firstCharacters(first, 120);
    }
    return "Problem report";
}

nlohmann::json ReportSender::event(const Report& report, const UUID& id, Timestamp now) {
    std::string eventID = id.text();
    // Sentry expects the event id as 32 lowercase hex digits without dashes.
    eventID.erase(std::remove(eventID.begin(), eventID.end(), '-'), eventID.end());
    // The parameter is an unsigned char because tolower is undefined for negative values other
    // than EOF.
    std::transform(eventID.begin(), eventID.end(), eventID.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::string kind(ReportKinds::text(report.kind));

    nlohmann::json extra = {{"description", report.description}, {"report", report.report}};
    for (size_t i = 0; i < report.crashes.size(); ++i) {
        const auto& crash = report.crashes[i];
        // The running number keeps the keys apart when two crash files share a name; without it
        // the later one would replace the earlier. The contents are cleaned first and cut
        // afterwards, so the limit counts the characters that are really sent.
        extra["crash_" + std::to_string(i + 1) + "_" + crash.name] =
            ProblemReport::firstCharacters(Unicode::sanitized(crash.content), crashLimit);
    }
    nlohmann::json event = {
        {"event_id", eventID},
        {"timestamp", Time::iso8601(now, "UTC")},
        {"platform", "native"},
        {"level", report.kind == Kind::crash ? "fatal" : "info"},
        {"logger", "quillgate." + kind},
        {"message", {{"formatted", summary(report)}}},
        {"release", "quillgate@" + report.appVersion + "+" + report.build},
        {"environment", "beta"},
        {"tags", {{"kind", kind}, {"build", report.build}}},
        {"contexts", {{"os", {{"name", "Linux"}, {"version", report.osVersion}}}}},
        {"extra", std::move(extra)},
    };
    // The user block is left out when no address was given or when it is blank.
    if (report.contactEmail) {
        const std::string email = LinkText::trimmedBlanks(*report.contactEmail);
        if (!email.empty()) event["user"] = {{"email", email}};
    }
    return event;
}

// Each call makes a new event id and timestamp, so sending the same report twice produces two
// separate events.
HTTPGet::Request ReportSender::request(const Report& report) const {
    HTTPGet::Request request;
    request.url = dsn_.endpoint;
    request.timeout = timeout_;
    request.maxBytes = 64 * 1024;  // the answer is not read
    request.headers = {"Content-Type: application/json",
                       "X-Sentry-Auth: Sentry sentry_version=7, sentry_client=quillgate/" + report.appVersion +
                           ", sentry_key=" + dsn_.publicKey};
    // Texts that are not UTF-8 (a damaged crash file) are sent with replacement characters.
    request.body = event(report, UUID::random(), std::chrono::system_clock::now())
                       .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return request;
}

void ReportSender::send(const Report& report) const {
    HTTPGet::Configuration configuration;
    // Both exceptions depend on the loopback flag set by DSN::parse, which lets http through for
    // loopback hosts alone. The two places have to agree, or an accepted address could not be
    // reached.
    configuration.allowLocalAddresses = dsn_.loopback;
    configuration.allowPlainHTTP = dsn_.loopback;
    auto result = HTTPGet::get(request(report), configuration);
    // The method returns nothing, so an exception is the one sign that the report did not arrive.
    if (auto* failure = std::get_if<HTTPGet::Failure>(&result)) throw ReportError(failure->description);
    const long status = std::get<HTTPGet::Response>(result).status;
    if (status < 200 || status > 299)
        throw ReportError("The report service answered with status " + std::to_string(status) + ".");
}

}  // namespace qg
