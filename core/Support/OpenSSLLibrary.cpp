/*
 * Fills a table of function pointers from OpenSSL's shared libraries by symbol name and hands it
 * out through one process-wide instance. Callers go through library(), whose first call creates
 * the LazyLibrary from the soname, a descriptive name and bind; bind is passed as a callback that
 * receives the opened library and the table to fill. A member added to Functions needs its own
 * line in bind, because nothing else here gives it a value.
 */
#include "Support/OpenSSLLibrary.hpp"

namespace qg::OpenSSLLibrary {

namespace {

// libcrypto's functions are found through libssl, which depends on it.
void bind(const SharedLibrary& library, Functions& f) {
    // The compiler cannot check the quoted symbol against the member: the type comes from the
    // header's declaration and the address from the string, so a mismatched pair would be called
    // with the wrong signature.
    library.bind(f.errGetError, "ERR_get_error");
    library.bind(f.errClearError, "ERR_clear_error");
    library.bind(f.errErrorStringN, "ERR_error_string_n");
    library.bind(f.errReasonErrorString, "ERR_reason_error_string");
    library.bind(f.cryptoFree, "CRYPTO_free");
    library.bind(f.skNum, "OPENSSL_sk_num");
    library.bind(f.skValue, "OPENSSL_sk_value");
    library.bind(f.bioNew, "BIO_new");
    library.bind(f.bioSMem, "BIO_s_mem");
    library.bind(f.bioCtrl, "BIO_ctrl");
    library.bind(f.bioFreeAll, "BIO_free_all");
    library.bind(f.asn1StringToUTF8, "ASN1_STRING_to_UTF8");
    library.bind(f.asn1StringGet0Data, "ASN1_STRING_get0_data");
    library.bind(f.asn1StringLength, "ASN1_STRING_length");
    library.bind(f.asn1TimeToTm, "ASN1_TIME_to_tm");
    library.bind(f.x509NameGetIndexByNID, "X509_NAME_get_index_by_NID");
    library.bind(f.x509NameGetEntry, "X509_NAME_get_entry");
    library.bind(f.x509NameEntryGetData, "X509_NAME_ENTRY_get_data");
    library.bind(f.x509NamePrintEx, "X509_NAME_print_ex");
    library.bind(f.x509VerifyCertErrorString, "X509_verify_cert_error_string");
    library.bind(f.x509GetExtD2i, "X509_get_ext_d2i");
    library.bind(f.x509GetSubjectName, "X509_get_subject_name");
    library.bind(f.x509GetIssuerName, "X509_get_issuer_name");
    library.bind(f.x509Get0NotBefore, "X509_get0_notBefore");
    library.bind(f.x509Get0NotAfter, "X509_get0_notAfter");
    library.bind(f.x509Free, "X509_free");
    library.bind(f.d2iX509, "d2i_X509");
    library.bind(f.x509VerifyParamSet1Host, "X509_VERIFY_PARAM_set1_host");
    library.bind(f.x509VerifyParamSet1IpAsc, "X509_VERIFY_PARAM_set1_ip_asc");
    library.bind(f.generalNamesFree, "GENERAL_NAMES_free");
    library.bind(f.tlsClientMethod, "TLS_client_method");
    library.bind(f.sslCtxNew, "SSL_CTX_new");
    library.bind(f.sslCtxFree, "SSL_CTX_free");
    library.bind(f.sslCtxCtrl, "SSL_CTX_ctrl");
    library.bind(f.sslCtxLoadVerifyLocations, "SSL_CTX_load_verify_locations");
    library.bind(f.sslCtxSetDefaultVerifyPaths, "SSL_CTX_set_default_verify_paths");
    library.bind(f.sslNew, "SSL_new");
    library.bind(f.sslFree, "SSL_free");
    library.bind(f.sslCtrl, "SSL_ctrl");
    library.bind(f.sslSetVerify, "SSL_set_verify");
    library.bind(f.sslGet0Param, "SSL_get0_param");
    library.bind(f.sslSetFd, "SSL_set_fd");
    library.bind(f.sslConnect, "SSL_connect");
    library.bind(f.sslGetError, "SSL_get_error");
    // This name came with OpenSSL 3.0, in step with the major version in soname.
    library.bind(f.sslGet1PeerCertificate, "SSL_get1_peer_certificate");
    library.bind(f.sslGet0VerifiedChain, "SSL_get0_verified_chain");
    library.bind(f.sslGetPeerCertChain, "SSL_get_peer_cert_chain");
    library.bind(f.sslGetVerifyResult, "SSL_get_verify_result");
}

}  // namespace

LazyLibrary<Functions>& library() {
    // Never destroyed: probes on pool threads may outlive main.
    static auto& instance = *new LazyLibrary<Functions>(soname, "The TLS library", bind);
    // Initialisation of a function-local static is thread-safe, so threads that race here on the
    // first call get the same instance.
    return instance;
}

}  // namespace qg::OpenSSLLibrary
