#pragma once

#include "Support/Time.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// The registration of one domain as an RDAP domain answer (RFC 9083) tells it, read
// leniently: a member that is missing or of another JSON type counts as absent.
struct DomainRegistration {
    std::string domain;  // "ldhName", lowercased; empty when the answer has none
    std::optional<Timestamp> registered;
    std::optional<Timestamp> expires;
    std::optional<Timestamp> lastChanged;
    std::optional<std::string> registrar;
    std::optional<std::string> registrantOrganization;  // only when published
    std::optional<std::string> registrantCountry;       // a two-letter code in capitals, or a name
    bool registrantHidden = false;
    std::vector<std::string> status;             // lowercased, in the answer's order
    std::optional<std::string> registrarRecord;  // https link to the registrar's own record

    bool operator==(const DomainRegistration&) const = default;

    // The most levels of arrays and objects an answer may nest. A registry's answer
    // nests about a dozen (entities within entities, their vCards); one nested thousands
    // deep is refused before it is read.
    static constexpr size_t maxNesting = 100;

    // Reads an RDAP domain answer. Throws SiteInfoError::invalidResponse when the body
    // is no JSON object of the class "domain", or nests deeper than maxNesting.
    static DomainRegistration parse(std::string_view body);

    // Takes what the registrar's record of the domain adds: the holder when this one
    // has none, the country, the registrar's name and the missing dates.
    void merge(const DomainRegistration& registrarRecord);

    // The trimmed text when it holds a published value; nothing when it is empty or
    // says it was redacted or withheld.
    static std::optional<std::string> published(std::string_view text);
};

}  // namespace qg
