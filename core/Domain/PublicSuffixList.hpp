#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace qg {

struct PublicSuffixTables;

// The public suffix list: answers the registrable domain of a host (the public
// suffix plus the one label in front of it) and whether a host is a literal IP
// address. Immutable once built; `shared()` is the list built into the core.
class PublicSuffixList {
  public:
    using Set = std::unordered_set<std::string>;

    // The empty list (every host of two or more labels yields its last two labels).
    PublicSuffixList();
    // Parses a list in the standard text format. Never fails; unknown text simply never matches.
    explicit PublicSuffixList(std::string_view contents);

    // The process-wide list: the system's list as it was when the core was built, parsed
    // then (writeTables) and read in place, so nothing is parsed when a program starts.
    static const PublicSuffixList& shared();

    // The registrable domain of the host, lowercased and without a final dot; the host
    // itself for an IP address; nothing for public suffixes, unknown single labels,
    // empty hosts and hosts with empty labels.
    std::optional<std::string> registrableDomain(std::string_view host) const;

    // An IPv6 literal (any text with a colon) or a dotted quad of 0-255 decimals.
    static bool isIPAddress(std::string_view host);

    // Normal rules ("co.uk"), wildcard rules without "*." and exception rules without "!",
    // lowercased. Each call spells them out of the lookup index anew: for inspecting a
    // list, not for lookups.
    Set rules() const;
    Set wildcards() const;
    Set exceptions() const;

    // The list's lookup tables as C++ source: a definition of the PublicSuffixTables
    // `name` (in namespace qg), which the list shared() reads is made of.
    void writeTables(std::ostream& out, std::string_view name) const;

    class Index;

  private:
    explicit PublicSuffixList(const PublicSuffixTables& tables);

    std::shared_ptr<const Index> index_;
};

}  // namespace qg
