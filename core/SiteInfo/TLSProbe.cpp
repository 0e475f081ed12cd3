/*
 * Connects to a host over TCP, performs a TLS handshake and turns the leaf certificate and the
 * verdict on its chain into a report. The steps run in a fixed order: ASCII form of the host,
 * OpenSSL's function table, addresses, connection, handshake. The sockets are non-blocking, and
 * connecting and the handshake both wait in `await`, which applies one shared deadline and the
 * cancel flag. An untrusted chain is not an error but a result recorded in the report. `describe`
 * reaches the same report builder from DER bytes, without any network.
 */
#include "SiteInfo/TLSProbe.hpp"

#include "Safety/DomainSafety.hpp"
#include "SiteInfo/SiteInfoError.hpp"
#include "Support/OpenSSLLibrary.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace qg::TLSProbe {

namespace {

using Deadline = std::chrono::steady_clock::time_point;

using OpenSSL = OpenSSLLibrary::Functions;

// The deleter is a pointer stored in each object, because OpenSSL's free functions come from a
// table obtained at run time.
template <class T>
using Owned = std::unique_ptr<T, void (*)(T*)>;

// Closes its descriptor on every way out of a scope, exceptions included; -1 means it owns
// nothing.
struct Socket {
    int fd = -1;
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
};

bool isIPLiteral(const std::string& host) {
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// The bracketless form of an IPv6 literal.
std::string bare(std::string host) {
    // The size check leaves "[]" as it is, so the result is never emptied by stripping: "[::1]"
    // becomes "::1".
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
}

struct Address {
    sockaddr_storage storage{};
    socklen_t length = 0;
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

// With AI_NUMERICHOST in `flags` the host must be an address literal and no lookup is made; with 0
// the resolver is asked, which may block. The port goes in as the service, so each returned
// address already carries it.
std::vector<Address> numeric(const std::string& host, int port, int flags) {
    addrinfo hints{};
    // Without a socket type getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    int code = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (code != 0) throw SiteInfoError::network(gai_strerror(code));
    std::vector<Address> addresses;
    for (auto* a = found; a; a = a->ai_next) {
        if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
        Address address;
        // Copied because the list is freed before the addresses are used.
        std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
        address.length = a->ai_addrlen;
        addresses.push_back(address);
    }
    freeaddrinfo(found);
    return addresses;
}

// The addresses of the host: a fixed one from the configuration, else the resolver's.
// Local ones are dropped unless allowed; none left is a failure.
std::vector<Address> resolve(const std::string& host, int port, const HTTPGet::Configuration& configuration) {
    std::vector<Address> addresses;
    // For "example.org" and 443 the prefix is "example.org:443:", so the entry
    // "example.org:443:[::1]" yields "::1". An entry with nothing after the prefix is passed over,
    // and of several that match the last one wins.
    std::string prefix = host + ":" + std::to_string(port) + ":";
    for (const auto& entry : configuration.resolve)
        if (entry.size() > prefix.size() && entry.compare(0, prefix.size(), prefix) == 0)
            addresses = numeric(bare(entry.substr(prefix.size())), port, AI_NUMERICHOST);
    if (addresses.empty()) addresses = numeric(host, port, 0);
    if (configuration.allowLocalAddresses) return addresses;
    // The filter looks at the addresses themselves, fixed ones included, and the connection uses
    // this same list without a second lookup, so a name that leads to a local address is caught
    // here.
    std::erase_if(addresses, [](const Address& a) { return HTTPGet::isLocalAddress(a.get()); });
    if (addresses.empty()) throw SiteInfoError::network(HTTPGet::localAddressText);
    return addresses;
}

const char* timedOutText = "The connection timed out.";

// Waits for the socket in slices so that a cancellation is seen soon.
void await(int fd, short events, Deadline deadline, const Options& options) {
    for (;;) {
        if (options.cancel && options.cancel->load()) throw SiteInfoError::network("cancelled");
        // Rounded down to whole milliseconds, so less than one millisecond left already counts as
        // timed out.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) throw SiteInfoError::network(timedOutText);
        pollfd p{fd, events, 0};
        // At most 50 ms a slice: with 120 ms left it waits 50, then looks at the cancel flag and
        // the clock again.
        int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
        // An error or hang-up on the socket also ends the wait; the caller learns of it from
        // SO_ERROR or the next handshake step.
        if (n > 0) return;
        if (n < 0 && errno != EINTR) throw SiteInfoError::network(std::strerror(errno));
    }
}

// Tries the addresses in order and returns the first connected descriptor, which the caller then
// owns. A refused address leads to the next one, and the last refusal is the text thrown if none
// connects. The deadline covers all attempts together, and a timeout or cancellation in `await`
// ends them all.
int connectTo(const std::vector<Address>& addresses, Deadline deadline, const Options& options) {
    std::string failure = "no address";
    for (const auto& address : addresses) {
        Socket socket;
        socket.fd = ::socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (socket.fd < 0) throw SiteInfoError::network(std::strerror(errno));
        if (::connect(socket.fd, address.get(), address.length) != 0) {
            if (errno != EINPROGRESS) {
                failure = std::strerror(errno);
                continue;
            }
            await(socket.fd, POLLOUT, deadline, options);
            // Writable only means that the attempt is over; SO_ERROR tells whether it succeeded.
            int error = 0;
            socklen_t length = sizeof error;
            getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &error, &length);
            if (error != 0) {
                failure = std::strerror(error);
                continue;
            }
        }
        int fd = socket.fd;
        // Released from the guard, which would otherwise close the descriptor being returned.
        socket.fd = -1;
        return fd;
    }
    throw SiteInfoError::network(failure);
}

// Takes the oldest entry of the thread's OpenSSL error queue and drops the rest, so that they are
// not blamed on a later call. The short reason is preferred; the full formatted text serves codes
// without one.
std::string errorQueueText(const OpenSSL& lib) {
    unsigned long code = lib.errGetError();
    lib.errClearError();
    if (code == 0) return "no TLS handshake";
    char text[256];
    lib.errErrorStringN(code, text, sizeof text);
    const char* reason = lib.errReasonErrorString(code);
    return reason ? std::string(reason) : std::string(text);
}

// The first entry of the given kind in a name, as UTF-8; a name holding several yields only that
// one. Nothing when there is none or it cannot be converted.
std::optional<std::string> entry(const OpenSSL& lib, const X509_NAME* name, int nid) {
    int index = lib.x509NameGetIndexByNID(name, nid, -1);
    if (index < 0) return std::nullopt;
    const ASN1_STRING* data = lib.x509NameEntryGetData(lib.x509NameGetEntry(name, index));
    unsigned char* utf8 = nullptr;
    int length = lib.asn1StringToUTF8(&utf8, data);
    if (length < 0) return std::nullopt;
    std::string text(reinterpret_cast<char*>(utf8), static_cast<size_t>(length));
    // The buffer was allocated by OpenSSL and has to go back through its own free function.
    lib.free(utf8);
    return text;
}

std::optional<FarTimestamp> date(const OpenSSL& lib, const ASN1_TIME* time) {
    std::tm parts{};
    if (!time || lib.asn1TimeToTm(time, &parts) != 1) return std::nullopt;
    // Certificate times are UTC, hence timegm: mktime would shift them by the machine's time zone.
    return FarTimestamp(std::chrono::seconds(timegm(&parts)));
}

// What stands in for a subject without a common name: its first DNS name, else the
// subject written on one line.
std::optional<std::string> summary(const OpenSSL& lib, const X509_NAME* subject,
                                   const std::vector<std::string>& names) {
    if (!names.empty()) return names.front();
    Owned<BIO> out(lib.bioNew(lib.bioSMem()), lib.bioFreeAll);
    if (!out || lib.x509NamePrintEx(out.get(), subject, 0, XN_FLAG_RFC2253) < 0) return std::nullopt;
    char* data = nullptr;
    long length = lib.memData(out.get(), &data);
    if (length <= 0) return std::nullopt;
    // The bytes belong to the memory BIO and vanish with it, so they are copied out here.
    return std::string(data, static_cast<size_t>(length));
}

// `leaf` is borrowed. The alternative names are a fresh decoded copy and must be freed, whereas
// the subject, issuer and dates point into the certificate and must not be.
CertificateReport reportOf(const OpenSSL& lib, X509* leaf, int chainLength, long verifyResult) {
    CertificateReport report;
    report.trusted = verifyResult == X509_V_OK;
    if (!report.trusted) report.trustError = lib.x509VerifyCertErrorString(verifyResult);
    report.chainLength = chainLength;
    Owned<GENERAL_NAMES> names(
        static_cast<GENERAL_NAMES*>(lib.x509GetExtD2i(leaf, NID_subject_alt_name, nullptr, nullptr)),
        lib.generalNamesFree);
    // `names` is null for a certificate without the extension, and the loop is then skipped.
    for (int i = 0; names && i < lib.count(names.get()); ++i) {
        const GENERAL_NAME* name = lib.at(names.get(), i);
        // The name is a union: `dNSName` may be read only when the type says DNS.
        if (name->type != GEN_DNS) continue;
        const ASN1_IA5STRING* dns = name->d.dNSName;
        report.subjectAltNames.emplace_back(reinterpret_cast<const char*>(lib.asn1StringGet0Data(dns)),
                                            static_cast<size_t>(lib.asn1StringLength(dns)));
    }
    const X509_NAME* subject = lib.x509GetSubjectName(leaf);
    const X509_NAME* issuer = lib.x509GetIssuerName(leaf);
    report.commonName = entry(lib, subject, NID_commonName);
    // Needs the alternative names gathered above, so this has to stay after the loop.
    if (!report.commonName) report.commonName = summary(lib, subject, report.subjectAltNames);
    report.organization = entry(lib, subject, NID_organizationName);
    report.issuerCommonName = entry(lib, issuer, NID_commonName);
    report.issuerOrganization = entry(lib, issuer, NID_organizationName);
    report.validFrom = date(lib, lib.x509Get0NotBefore(leaf));
    report.validUntil = date(lib, lib.x509Get0NotAfter(leaf));
    return report;
}

// Runs the handshake on a connected, non-blocking descriptor that stays the caller's to close. The
// expected host is set before connecting, so a certificate for another name shows up in the verify
// result like any other trust failure.
CertificateReport handshake(const OpenSSL& lib, int fd, const std::string& host, Deadline deadline,
                            const Options& options) {
    Owned<SSL_CTX> context(lib.sslCtxNew(lib.tlsClientMethod()), lib.sslCtxFree);
    if (!context) throw SiteInfoError::network(errorQueueText(lib));
    lib.setMinProtoVersion(context.get(), TLS1_2_VERSION);
    const auto& configuration = options.configuration;
    if (configuration.caFile ? lib.sslCtxLoadVerifyLocations(context.get(), configuration.caFile->c_str(), nullptr) != 1
                             : lib.sslCtxSetDefaultVerifyPaths(context.get()) != 1)
        lib.errClearError();  // nothing to trust: every chain then fails its evaluation
    Owned<SSL> ssl(lib.sslNew(context.get()), lib.sslFree);
    if (!ssl) throw SiteInfoError::network(errorQueueText(lib));
    // The handshake goes on whatever the evaluation says; its verdict is read afterwards.
    lib.sslSetVerify(ssl.get(), SSL_VERIFY_NONE, nullptr);
    X509_VERIFY_PARAM* parameters = lib.sslGet0Param(ssl.get());
    std::string name = bare(host);
    // An address is matched against the certificate's IP entries and sent without a server name,
    // since SNI carries host names only.
    if (isIPLiteral(name)) {
        lib.x509VerifyParamSet1IpAsc(parameters, name.c_str());
    } else {
        lib.x509VerifyParamSet1Host(parameters, name.c_str(), 0);
        lib.setHostName(ssl.get(), name.c_str());
    }
    lib.sslSetFd(ssl.get(), fd);
    // sslGetError also consults the thread's error queue, so a leftover entry could make a mere
    // wait look like a failure.
    lib.errClearError();
    for (;;) {
        int result = lib.sslConnect(ssl.get());
        if (result == 1) break;
        int error = lib.sslGetError(ssl.get(), result);
        if (error == SSL_ERROR_WANT_READ) {
            // The wanted direction need not match the call: a connecting client often has to read
            // first. After the wait the same call is repeated and resumes where it stopped.
            await(fd, POLLIN, deadline, options);
        } else if (error == SSL_ERROR_WANT_WRITE) {
            await(fd, POLLOUT, deadline, options);
        } else {
            // errno means something only for a system call failure; other errors are explained by
            // the queue.
            std::string text = error == SSL_ERROR_SYSCALL && errno != 0 ? std::strerror(errno) : errorQueueText(lib);
            throw SiteInfoError::network(text);
        }
    }
    Owned<X509> leaf(lib.sslGet1PeerCertificate(ssl.get()), lib.x509Free);
    if (!leaf) throw SiteInfoError::invalidResponse();
    const STACK_OF(X509)* chain = lib.sslGet0VerifiedChain(ssl.get());
    // Without a verified chain, the certificates the server sent are counted instead. The leaf is
    // known to exist, so the length is at least 1: leaf, intermediate and root give 3, no chain
    // gives 1.
    if (!chain || lib.count(chain) == 0) chain = lib.sslGetPeerCertChain(ssl.get());
    int length = chain ? std::max(1, lib.count(chain)) : 1;
    return reportOf(lib, leaf.get(), length, lib.sslGetVerifyResult(ssl.get()));
    // The connection closes here without a word sent after the handshake.
}

}  // namespace

CertificateReport fetch(std::string_view host, int port, std::chrono::milliseconds limit, const Options& options) {
    auto forms = DomainSafety::forms(host);
    if (!forms || forms->ascii.empty()) throw SiteInfoError::noHost();
    if (options.cancel && options.cancel->load()) throw SiteInfoError::network("cancelled");
    std::string missing;
    const OpenSSL* library = OpenSSLLibrary::library().tryGet(missing);
    if (!library) throw SiteInfoError::network(missing);
    // Set before the lookup, which cannot be interrupted but uses up the limit: of 5000 ms, a
    // lookup of 2000 ms leaves 3000 for connecting and the handshake.
    const Deadline deadline = std::chrono::steady_clock::now() + limit;
    std::string name = bare(forms->ascii);
    auto addresses = resolve(name, port, options.configuration);
    // Holds the descriptor through the handshake, so it is closed whether a report is returned or
    // an error thrown.
    Socket socket;
    socket.fd = connectTo(addresses, deadline, options);
    return handshake(*library, socket.fd, forms->ascii, deadline, options);
}

std::optional<CertificateReport> describe(std::string_view der) {
    std::string missing;
    const OpenSSL* library = OpenSSLLibrary::library().tryGet(missing);
    if (!library) throw SiteInfoError::network(missing);
    // d2i advances the pointer it is given, so it works on this local one.
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
    Owned<X509> leaf(library->d2iX509(nullptr, &bytes, static_cast<long>(der.size())), library->x509Free);
    if (!leaf) return std::nullopt;
    library->errClearError();
    // No chain was evaluated here: the fixed verdict makes `trusted` false and supplies the trust
    // error's text.
    return reportOf(*library, leaf.get(), 1, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT);
}

}  // namespace qg::TLSProbe
