#include "LinkPrep/HTTPShortLinkExpander.hpp"

#include "LinkPrep/ShortLinks.hpp"
#include "Model/LinkText.hpp"
#include "Support/CurlLibrary.hpp"
#include "Support/CurlRequest.hpp"
#include "Support/WithTimeout.hpp"

namespace qg {

namespace {

constexpr auto requestGrace = std::chrono::milliseconds(250);

struct Transfer {
    bool headersDone = false;
    bool stopAfterHeaders = false;
    std::optional<std::string> location;
};

size_t onHeader(char* data, size_t size, size_t count, void* userdata) {
    auto* transfer = static_cast<Transfer*>(userdata);
    std::string_view line(data, size * count);
    if (line.substr(0, 5) == "HTTP/") {
        // A new response (after an interim 1xx one) starts over.
        transfer->location.reset();
        transfer->headersDone = false;
    } else if (line == "\r\n" || line == "\n") {
        transfer->headersDone = true;
        // An interim response is followed by the real one; curl tells us by the status.
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        if (LinkText::asciiLowercased(line.substr(0, colon)) == "location")
            transfer->location = LinkText::trimmed(line.substr(colon + 1));
    }
    return size * count;
}

size_t onBody(char*, size_t size, size_t count, void* userdata) {
    auto* transfer = static_cast<Transfer*>(userdata);
    // The body is never read: a GET ends as soon as its first bytes arrive.
    if (transfer->stopAfterHeaders) return 0;
    return size * count;
}

std::variant<HTTPShortLinkExpander::Response, HTTPShortLinkExpander::Failure> request(
    const URL& url, const HTTPShortLinkExpander::Session& session, bool head) {
    using Response = HTTPShortLinkExpander::Response;
    using Failure = HTTPShortLinkExpander::Failure;
    // A request's own limit runs a little past the whole expansion's, so that a slow
    // server always ends as "timed out" rather than racing it with a network error.
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(session.timeout + requestGrace);
    // Credentials written into a link are never sent.
    URLParts parts = url.parts();
    parts.user.reset();
    parts.password.reset();
    const CurlRequest curl({
        .url = parts.text(),
        .protocols = "http,https",
        .timeout = limit,
        .connectTimeout = limit,
        .userAgent = session.userAgent,
        .allowLocalAddresses = session.configuration.allowLocalAddresses,
        .resolve = session.configuration.resolve,
    });
    if (curl.failure()) return Failure{*curl.failure()};

    Transfer transfer;
    transfer.stopAfterHeaders = !head;
    curl.set(CURLOPT_HEADERFUNCTION, onHeader);
    curl.set(CURLOPT_HEADERDATA, &transfer);
    curl.set(CURLOPT_WRITEFUNCTION, onBody);
    curl.set(CURLOPT_WRITEDATA, &transfer);
    if (head) curl.set(CURLOPT_NOBODY, 1L);

    CURLcode code = curl.perform();
    bool cutAfterHeaders = code == CURLE_WRITE_ERROR && transfer.stopAfterHeaders && transfer.headersDone;
    if (code != CURLE_OK && !cutAfterHeaders) {
        if (curl.refusedLocal()) return Failure{"The short link's host resolved to a local address."};
        if (code == CURLE_OPERATION_TIMEDOUT) return Failure{"The request timed out."};
        return Failure{curl.errorText(code)};
    }
    long status = curl.status();
    if (status < 100) return Failure{"The server did not answer with an HTTP response."};
    return Response{status, transfer.location};
}

// The Location value as an absolute URL, relative references resolved against `base`.
std::optional<URL> resolveLocation(const URL& base, const std::string& location) {
    // Read as browsers read a Location: a blank or a stray "%" in it is escaped.
    auto parsed = URL::parseLenient(location);
    if (!parsed) return std::nullopt;
    if (parsed->scheme()) return parsed;
    std::string missing;
    const auto* library = CurlLibrary::library().tryGet(missing);
    if (!library) return std::nullopt;
    const auto& lib = *library;
    std::unique_ptr<CURLU, decltype(lib.urlCleanup)> handle(lib.url(), lib.urlCleanup);
    if (!handle) return std::nullopt;
    if (lib.urlSet(handle.get(), CURLUPART_URL, base.absoluteString().c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    if (lib.urlSet(handle.get(), CURLUPART_URL, parsed->absoluteString().c_str(), CURLU_NON_SUPPORT_SCHEME) !=
        CURLUE_OK)
        return std::nullopt;
    char* text = nullptr;
    if (lib.urlGet(handle.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || !text) return std::nullopt;
    std::string absolute(text);
    lib.free(text);
    return URL::parse(absolute);
}

}  // namespace

HTTPShortLinkExpander::HTTPShortLinkExpander(int maxHops, std::chrono::nanoseconds timeout,
                                             std::optional<Configuration> configuration)
    : maxHops_(maxHops),
      session_(std::make_shared<const Session>(Session{timeout, configuration.value_or(Configuration{})})) {}

ShortLinkExpansion HTTPShortLinkExpander::expand(const URL& url) const {
    auto result = withTimeout(session_->timeout,
                              [url, session = session_, hops = maxHops_] { return follow(url, *session, hops); });
    if (!result) return ShortLinkExpansion{url, {}, "timed out"};
    return std::move(*result);
}

ShortLinkExpansion HTTPShortLinkExpander::follow(const URL& url, const Session& session, int maxHops) {
    URL current = url;
    std::vector<URL> hops;
    while (static_cast<int>(hops.size()) < maxHops && ShortLinks::isShortener(current)) {
        hops.push_back(current);
        auto answer = headers(current, session);
        if (auto* failure = std::get_if<Failure>(&answer)) return ShortLinkExpansion{url, hops, failure->description};
        const auto& response = std::get<Response>(answer);
        std::optional<URL> next;
        if (response.status >= 300 && response.status <= 399 && response.location)
            next = resolveLocation(current, *response.location);
        if (!next) {
            if (hops.size() == 1)
                return ShortLinkExpansion{url, hops, "HTTP " + std::to_string(response.status) + ", no redirect"};
            return ShortLinkExpansion{current, hops, std::nullopt};
        }
        // A short link stands for a web page: one that leads to a file, a script, inline
        // data or one of our own commands is routed as it is.
        if (!LinkText::isWebScheme(*next))
            return ShortLinkExpansion{url, hops,
                                      "redirects to a " + LinkText::asciiLowercased(next->scheme().value_or("")) +
                                          ": link, which is not followed"};
        current = *next;
    }
    return ShortLinkExpansion{current, hops, std::nullopt};
}

std::variant<HTTPShortLinkExpander::Response, HTTPShortLinkExpander::Failure> HTTPShortLinkExpander::headers(
    const URL& url, const Session& session) {
    auto head = request(url, session, true);
    if (auto* failure = std::get_if<Failure>(&head)) return *failure;
    auto status = std::get<Response>(head).status;
    if (status != 400 && status != 403 && status != 405 && status != 501) return head;
    return request(url, session, false);
}

}  // namespace qg
