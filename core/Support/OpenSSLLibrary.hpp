/*
 * Describes the part of OpenSSL's C interface that certificate probes call as a table of function
 * pointers, with small members standing in for OpenSSL macros. The pointer types come from
 * decltype, which does not evaluate its operand, so these declarations demand no link against
 * libssl or libcrypto. The wrappers call through pointers of the same table, so they work only
 * once bind has filled it. Code gets the table from library() and follows OpenSSL's own ownership
 * rules for what the calls return.
 */
#pragma once

#include "Support/SharedLibrary.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace qg {

// OpenSSL's libssl (with the libcrypto it needs), loaded on the first certificate
// probe instead of with the program. The headers give the types and constants; every
// call goes through the table, and the headers' macros over other functions
// (SSL_ctrl, BIO_ctrl, CRYPTO_free, the stacks' inline functions) are spelt out as
// members here.
namespace OpenSSLLibrary {

struct Functions {
    // The error queue belongs to the calling thread. Stale entries can change what sslGetError
    // reports, so the queue must be empty before the TLS call it is asked about.
    decltype(&::ERR_get_error) errGetError;
    decltype(&::ERR_clear_error) errClearError;
    decltype(&::ERR_error_string_n) errErrorStringN;
    decltype(&::ERR_reason_error_string) errReasonErrorString;
    decltype(&::CRYPTO_free) cryptoFree;
    decltype(&::OPENSSL_sk_num) skNum;
    decltype(&::OPENSSL_sk_value) skValue;
    decltype(&::BIO_new) bioNew;
    decltype(&::BIO_s_mem) bioSMem;
    decltype(&::BIO_ctrl) bioCtrl;
    decltype(&::BIO_free_all) bioFreeAll;
    // Allocates the UTF-8 buffer it hands back; release that with free() below. asn1StringGet0Data
    // instead points into the string itself.
    decltype(&::ASN1_STRING_to_UTF8) asn1StringToUTF8;
    decltype(&::ASN1_STRING_get0_data) asn1StringGet0Data;
    decltype(&::ASN1_STRING_length) asn1StringLength;
    decltype(&::ASN1_TIME_to_tm) asn1TimeToTm;
    decltype(&::X509_NAME_get_index_by_NID) x509NameGetIndexByNID;
    decltype(&::X509_NAME_get_entry) x509NameGetEntry;
    decltype(&::X509_NAME_ENTRY_get_data) x509NameEntryGetData;
    decltype(&::X509_NAME_print_ex) x509NamePrintEx;
    decltype(&::X509_verify_cert_error_string) x509VerifyCertErrorString;
    decltype(&::X509_get_ext_d2i) x509GetExtD2i;
    decltype(&::X509_get_subject_name) x509GetSubjectName;
    decltype(&::X509_get_issuer_name) x509GetIssuerName;
    decltype(&::X509_get0_notBefore) x509Get0NotBefore;
    decltype(&::X509_get0_notAfter) x509Get0NotAfter;
    decltype(&::X509_free) x509Free;
    decltype(&::d2i_X509) d2iX509;
    decltype(&::X509_VERIFY_PARAM_set1_host) x509VerifyParamSet1Host;
    decltype(&::X509_VERIFY_PARAM_set1_ip_asc) x509VerifyParamSet1IpAsc;
    decltype(&::GENERAL_NAMES_free) generalNamesFree;
    decltype(&::TLS_client_method) tlsClientMethod;
    decltype(&::SSL_CTX_new) sslCtxNew;
    decltype(&::SSL_CTX_free) sslCtxFree;
    decltype(&::SSL_CTX_ctrl) sslCtxCtrl;
    decltype(&::SSL_CTX_load_verify_locations) sslCtxLoadVerifyLocations;
    decltype(&::SSL_CTX_set_default_verify_paths) sslCtxSetDefaultVerifyPaths;
    decltype(&::SSL_new) sslNew;
    decltype(&::SSL_free) sslFree;
    decltype(&::SSL_ctrl) sslCtrl;
    decltype(&::SSL_set_verify) sslSetVerify;
    decltype(&::SSL_get0_param) sslGet0Param;
    decltype(&::SSL_set_fd) sslSetFd;
    decltype(&::SSL_connect) sslConnect;
    decltype(&::SSL_get_error) sslGetError;
    // Hands over a reference that the caller drops with x509Free; the two chain getters below
    // return stacks the SSL object still owns.
    decltype(&::SSL_get1_peer_certificate) sslGet1PeerCertificate;
    decltype(&::SSL_get0_verified_chain) sslGet0VerifiedChain;
    decltype(&::SSL_get_peer_cert_chain) sslGetPeerCertChain;
    // Also X509_V_OK when the peer sent no certificate, so the result means something only
    // together with a certificate.
    decltype(&::SSL_get_verify_result) sslGetVerifyResult;

    // OPENSSL_free
    void free(void* address) const { cryptoFree(address, OPENSSL_FILE, OPENSSL_LINE); }
    // BIO_get_mem_data
    long memData(BIO* bio, char** data) const { return bioCtrl(bio, BIO_CTRL_INFO, 0, data); }
    // SSL_CTX_set_min_proto_version
    bool setMinProtoVersion(SSL_CTX* context, int version) const {
        return sslCtxCtrl(context, SSL_CTRL_SET_MIN_PROTO_VERSION, version, nullptr) == 1;
    }
    // SSL_set_tlsext_host_name
    bool setHostName(SSL* ssl, const char* name) const {
        // The cast is needed because SSL_ctrl takes a plain void pointer for its many commands;
        // this one only reads the name.
        return sslCtrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(name)) == 1;
    }
    // sk_X509_num, sk_GENERAL_NAME_num, sk_GENERAL_NAME_value
    int count(const STACK_OF(X509) * chain) const { return skNum(ossl_check_const_X509_sk_type(chain)); }
    // A null stack counts as -1, so a loop from 0 up to the count runs zero times.
    int count(const GENERAL_NAMES* names) const { return skNum(ossl_check_const_GENERAL_NAME_sk_type(names)); }
    const GENERAL_NAME* at(const GENERAL_NAMES* names, int index) const {
        // Null for an index outside the stack.
        return static_cast<const GENERAL_NAME*>(skValue(ossl_check_const_GENERAL_NAME_sk_type(names), index));
    }
};

inline constexpr const char* soname = "libssl.so.3";

// The table, loaded on first use; SharedLibraryError when libssl or libcrypto cannot be loaded.
LazyLibrary<Functions>& library();

}  // namespace OpenSSLLibrary
}  // namespace qg
