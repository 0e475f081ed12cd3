/*
 * Builds X.509 certificates in memory and serves them over TLS from an `openssl s_server` child
 * process. A test makes an authority first, passes it as `issuer` to the certificates below it,
 * then hands the leaf and any chain to the server. The server gets them as PEM files in a
 * temporary folder, which also holds its log. The constructor returns once the log names the port,
 * so clients can connect straight away.
 */
#pragma once

// Test certificates made with OpenSSL and a loopback `openssl s_server` presenting them.

#include "support/Files.hpp"
#include "support/Wait.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace qgtest {

// A key and certificate, self-signed or signed by an issuer.
struct TestCertificate {
    // Empty names are left out of the subject, and with both lists empty there is no
    // subjectAltName extension.
    struct Fields {
        std::string commonName;
        std::string organization;
        std::vector<std::string> dnsNames;
        std::vector<std::string> ipAddresses;
        long notBeforeDays = -1;  // relative to now
        long notAfterDays = 30;
        // An end written as ASN.1 time ("99991231235959Z": no expiry) instead of notAfterDays.
        const char* notAfter = nullptr;
        bool authority = false;
    };

    // Shared, so copies of a TestCertificate refer to the same OpenSSL objects, freed with the
    // last copy.
    std::shared_ptr<EVP_PKEY> key;
    std::shared_ptr<X509> certificate;

    TestCertificate(const Fields& fields, const TestCertificate* issuer = nullptr) {
        key.reset(EVP_EC_gen("P-256"), EVP_PKEY_free);
        certificate.reset(X509_new(), X509_free);
        X509* c = certificate.get();
        // The version field counts from zero: 2 means X.509 v3, the version that allows
        // extensions.
        X509_set_version(c, 2);
        // Counts up across the process, so certificates made one after another get different
        // serials.
        static long serial = 1;
        ASN1_INTEGER_set(X509_get_serialNumber(c), serial++);
        // Offsets are in seconds from now: the default -1 day gives -86400, so the certificate is
        // already valid.
        X509_gmtime_adj(X509_getm_notBefore(c), fields.notBeforeDays * 86400);
        X509_gmtime_adj(X509_getm_notAfter(c), fields.notAfterDays * 86400);
        if (fields.notAfter) ASN1_TIME_set_string(X509_getm_notAfter(c), fields.notAfter);
        X509_NAME* name = X509_get_subject_name(c);
        auto add = [&](const char* field, const std::string& value) {
            if (!value.empty())
                X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                           reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1, 0);
        };
        add("O", fields.organization);
        add("CN", fields.commonName);
        // Copies the name as it stands, so a self-signed certificate needs its subject filled in
        // before this.
        X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer->certificate.get()) : name);
        X509_set_pubkey(c, key.get());
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, issuer ? issuer->certificate.get() : c, c, nullptr, nullptr, 0);
        // X509_add_ext stores a copy, so the extension made here is still ours to free.
        auto extend = [&](int nid, const std::string& value) {
            X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
            if (!extension) throw std::runtime_error("bad extension " + value);
            X509_add_ext(c, extension, -1);
            X509_EXTENSION_free(extension);
        };
        extend(NID_basic_constraints, fields.authority ? "critical,CA:TRUE" : "CA:FALSE");
        if (fields.authority) extend(NID_key_usage, "critical,keyCertSign,cRLSign");
        std::string alt;
        for (const auto& dns : fields.dnsNames) alt += (alt.empty() ? "DNS:" : ",DNS:") + dns;
        for (const auto& ip : fields.ipAddresses) alt += (alt.empty() ? "IP:" : ",IP:") + ip;
        if (!alt.empty()) extend(NID_subject_alt_name, alt);
        // Comes last because the signature covers every field and extension set above. Without an
        // issuer the certificate's own key signs it.
        X509_sign(c, issuer ? issuer->key.get() : key.get(), EVP_sha256());
    }

    std::string pem() const {
        std::unique_ptr<BIO, decltype(&BIO_free_all)> out(BIO_new(BIO_s_mem()), BIO_free_all);
        PEM_write_bio_X509(out.get(), certificate.get());
        char* data = nullptr;
        long length = BIO_get_mem_data(out.get(), &data);
        // The data belongs to the BIO, so it is copied out before the BIO is freed on return.
        return std::string(data, static_cast<size_t>(length));
    }
    std::string keyPem() const {
        std::unique_ptr<BIO, decltype(&BIO_free_all)> out(BIO_new(BIO_s_mem()), BIO_free_all);
        // No cipher is given, so the key is written unencrypted and the server needs no
        // passphrase.
        PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        char* data = nullptr;
        long length = BIO_get_mem_data(out.get(), &data);
        return std::string(data, static_cast<size_t>(length));
    }
};

// `openssl s_server` on 127.0.0.1 presenting `leaf` (and `chain` after it) for the life
// of the value; everything it prints, what clients send included, goes to `log()`.
class TLSServer {
  public:
    TLSServer(const TestCertificate& leaf, const std::vector<const TestCertificate*>& chain = {}) : folder_("qg-tls") {
        auto cert = folder_.write("cert.pem", leaf.pem());
        auto key = folder_.write("key.pem", leaf.keyPem());
        // Port 0 lets the system pick a free port, which is read from the log below.
        std::vector<std::string> args{"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", cert, "-key", key};
        if (!chain.empty()) {
            std::string pems;
            for (const auto* c : chain) pems += c->pem();
            args.push_back("-cert_chain");
            args.push_back(folder_.write("chain.pem", pems));
        }
        // Standard input stays open and silent: at its end the server would drop the client.
        if (pipe(input_) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The actions run in this order in the child: standard output must be opened on the log
        // before standard error is made a copy of it.
        posix_spawn_file_actions_adddup2(&actions, input_[0], STDIN_FILENO);
        posix_spawn_file_actions_addclose(&actions, input_[1]);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "openssl", &actions, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start openssl s_server");
        posix_spawn_file_actions_destroy(&actions);
        close(input_[0]);
        std::string text;
        const bool listening = waitUntil([&] {
            text = readFile(log());
            auto at = text.find("ACCEPT 127.0.0.1:");
            if (at == std::string::npos || text.find('\n', at) == std::string::npos) return false;
            port_ = std::stoi(text.substr(at + 17));
            return true;
        });
        if (!listening) throw std::runtime_error("s_server did not start: " + text);
    }
    ~TLSServer() {
        // The body runs before `folder_` is destroyed, and waitpid reaps the child, so the server
        // is gone before its files are.
        close(input_[1]);
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    TLSServer(const TLSServer&) = delete;
    TLSServer& operator=(const TLSServer&) = delete;

    int port() const { return port_; }
    std::filesystem::path log() const { return folder_ / "server.log"; }
    std::string output() const { return readFile(log()); }

  private:
    TempDir folder_;
    pid_t pid_ = -1;
    int input_[2] = {-1, -1};
    int port_ = 0;
};

}  // namespace qgtest
