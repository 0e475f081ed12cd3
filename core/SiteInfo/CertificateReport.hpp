#pragma once

#include "Support/Time.hpp"

#include <optional>
#include <string>
#include <vector>

namespace qg {

// What the server of a host presented on port 443 and whether the system trusts it:
// the facts of the leaf certificate and the length of the chain that was built.
struct CertificateReport {
    bool trusted = false;
    std::optional<std::string> trustError;  // present when the evaluation reported an error
    std::optional<std::string> commonName;
    std::optional<std::string> organization;
    std::vector<std::string> subjectAltNames;  // DNS names only, in the certificate's order
    std::optional<std::string> issuerOrganization;
    std::optional<std::string> issuerCommonName;
    // In whole seconds: a certificate may name any year up to 9999 (RFC 5280's "no
    // well-defined expiration" is 9999-12-31T23:59:59Z).
    std::optional<FarTimestamp> validFrom;
    std::optional<FarTimestamp> validUntil;
    int chainLength = 0;

    bool operator==(const CertificateReport&) const = default;
};

}  // namespace qg
