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
    std::optional<Timestamp> validFrom;
    std::optional<Timestamp> validUntil;
    int chainLength = 0;

    bool operator==(const CertificateReport&) const = default;
};

}  // namespace qg
