/*
 * Performs one HTTP request through CurlRequest and turns the outcome into a Response or a Failure
 * with its kind. get() keeps a Transfer on its stack and gives curl the address: during perform(),
 * onBody fills it or marks it too large, and onProgress looks at the request's cancel flag through
 * it. Afterwards get() reads the same Transfer to tell why curl stopped. isLocalAddress() and
 * isDNSName() are separate checks that keep no state.
 */
#include "Support/HTTPGet.hpp"

#include "Support/CurlRequest.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace qg::HTTPGet {

namespace {

// The bytes are in network order, so a[0] is the first number of the dotted form. The masks select
// part of a byte's range: 172.16 to 172.31 (31 & 0xF0 is 16, 32 & 0xF0 is 32) and 100.64 to
// 100.127.
bool isLocalIPv4(const uint8_t* a) {
    return a[0] == 0 || a[0] == 10 || a[0] == 127 || (a[0] == 169 && a[1] == 254) ||
           (a[0] == 172 && (a[1] & 0xF0) == 16) || (a[0] == 192 && a[1] == 168) ||
           (a[0] == 100 && (a[1] & 0xC0) == 64) || a[0] >= 224;
}

}  // namespace

bool isLocalAddress(const sockaddr* address) {
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return isLocalIPv4(reinterpret_cast<const uint8_t*>(&v4->sin_addr));
    }
    if (address->sa_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&a) || IN6_IS_ADDR_V4COMPAT(&a)) return isLocalIPv4(&a.s6_addr[12]);
        return IN6_IS_ADDR_UNSPECIFIED(&a) || IN6_IS_ADDR_LOOPBACK(&a) || IN6_IS_ADDR_LINKLOCAL(&a) ||
               IN6_IS_ADDR_SITELOCAL(&a) || IN6_IS_ADDR_MULTICAST(&a) || (a.s6_addr[0] & 0xFE) == 0xFC;
    }
    return true;  // no other kind of address is ever wanted
}

namespace {

struct Transfer {
    const Request* request = nullptr;
    bool tooLarge = false;
    size_t received = 0;
    std::string body;
    FILE* file = nullptr;
};

size_t onBody(char* data, size_t size, size_t count, void* userdata) {
    auto* transfer = static_cast<Transfer*>(userdata);
    size_t bytes = size * count;
    // Tested before anything is stored: with a limit of 100 and 90 received, a chunk of 20 is
    // refused whole. Returning 0 makes curl fail with a write error, so the flag is what tells
    // get() the real reason.
    if (transfer->received + bytes > transfer->request->maxBytes) {
        transfer->tooLarge = true;
        return 0;
    }
    transfer->received += bytes;
    if (transfer->file) return std::fwrite(data, 1, bytes, transfer->file) == bytes ? bytes : 0;
    transfer->body.append(data, bytes);
    return bytes;
}

// A result other than 0 makes curl end the transfer with CURLE_ABORTED_BY_CALLBACK, which get()
// reports as cancelled.
int onProgress(void* clientp, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(clientp);
    return transfer->request->cancel && transfer->request->cancel->load() ? 1 : 0;
}

template <class T>
using Owned = std::unique_ptr<T, void (*)(T*)>;

}  // namespace

std::variant<Response, Failure> get(const Request& request, const Configuration& configuration) {
    const auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(request.timeout);
    const CurlRequest curl({
        .url = request.url,
        .protocols = configuration.allowPlainHTTP ? "http,https" : "https",
        .timeout = timeout,
        .connectTimeout = std::min(timeout, std::chrono::milliseconds(15000)),
        .userAgent = userAgent,
        .allowLocalAddresses = configuration.allowLocalAddresses,
        .resolve = configuration.resolve,
    });
    if (curl.failure()) return Failure{Failure::Kind::network, *curl.failure()};
    // Comes before the file is opened, because "wb" would already empty an existing one.
    if (request.cancel && request.cancel->load()) return Failure{Failure::Kind::cancelled, "cancelled"};

    Transfer transfer;
    transfer.request = &request;
    Owned<FILE> file(nullptr, [](FILE* f) {
        if (f) std::fclose(f);
    });
    if (request.toFile) {
        file.reset(std::fopen(request.toFile->c_str(), "wb"));
        if (!file) return Failure{Failure::Kind::network, "Could not write the download to a temporary file."};
        transfer.file = file.get();
    }

    curl_slist* list = nullptr;
    for (const auto& header : request.headers) list = curl.library().slistAppend(list, header.c_str());
    Owned<curl_slist> headers(list, curl.library().slistFreeAll);

    if (request.body) {
        curl.set(CURLOPT_POST, 1L);
        // curl keeps this pointer and copies nothing, so the request's body must stay unchanged
        // until perform() returns. The explicit size lets it contain zero bytes.
        curl.set(CURLOPT_POSTFIELDS, request.body->data());
        curl.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    }
    if (request.stallTimeout.count() > 0) {
        curl.set(CURLOPT_LOW_SPEED_LIMIT, 1L);
        // Rounded up because curl counts whole seconds here and 0 would switch the stall check
        // off.
        curl.set(CURLOPT_LOW_SPEED_TIME,
                 static_cast<long>(std::chrono::ceil<std::chrono::seconds>(request.stallTimeout).count()));
    }
    curl.set(CURLOPT_WRITEFUNCTION, onBody);
    curl.set(CURLOPT_WRITEDATA, &transfer);
    curl.set(CURLOPT_XFERINFOFUNCTION, onProgress);
    curl.set(CURLOPT_XFERINFODATA, &transfer);
    // curl calls onProgress only when this is 0; without it a running transfer could not be
    // cancelled.
    curl.set(CURLOPT_NOPROGRESS, 0L);
    // Refuses an announced size at once; onBody catches answers that announce none.
    curl.set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBytes));
    if (headers) curl.set(CURLOPT_HTTPHEADER, headers.get());
    if (configuration.caFile) curl.set(CURLOPT_CAINFO, configuration.caFile->c_str());

    CURLcode code = curl.perform();
    // Writes out what stdio still buffers, so that a full disk shows up here and not unnoticed in
    // fclose. When the transfer failed as well, its own error is reported below.
    if (file && std::fflush(file.get()) != 0 && code == CURLE_OK)
        return Failure{Failure::Kind::network, "Could not write the download to a temporary file."};
    if (code != CURLE_OK) {
        // This and the size flag are asked before the plain codes, since curl's code alone does
        // not name either cause.
        if (curl.refusedLocal()) return Failure{Failure::Kind::localAddress, localAddressText};
        if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
            return Failure{Failure::Kind::tooLarge, "The answer is larger than allowed."};
        if (code == CURLE_ABORTED_BY_CALLBACK) return Failure{Failure::Kind::cancelled, "cancelled"};
        if (code == CURLE_OPERATION_TIMEDOUT) return Failure{Failure::Kind::timedOut, "The request timed out."};
        return Failure{Failure::Kind::network, curl.errorText(code)};
    }
    Response response;
    response.status = curl.status();
    if (response.status < 100)
        return Failure{Failure::Kind::network, "The server did not answer with an HTTP response."};
    // Empty when the request went to a file.
    response.body = std::move(transfer.body);
    return response;
}

bool isDNSName(std::string_view host) {
    if (host.empty() || host.size() > 253) return false;
    int labels = 0;
    std::string_view last;
    size_t start = 0;
    // The <= matters for a trailing dot: "a.com." leaves start equal to the size, and the empty
    // label found there is refused.
    while (start <= host.size()) {
        size_t end = host.find('.', start);
        if (end == std::string_view::npos) end = host.size();
        std::string_view label = host.substr(start, end - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (char c : label)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
        ++labels;
        last = label;
        start = end + 1;
    }
    if (labels < 2) return false;
    for (char c : last)
        if (c < '0' || c > '9') return true;
    return false;
}

}  // namespace qg::HTTPGet
