#pragma once

#include "Domain/PublicSuffixList.hpp"
#include "Popularity/PopularityTier.hpp"
#include "Support/Time.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qg {

// The local copy of the most-visited-sites list ("tranco-domains.txt" in the data
// folder): one line per domain, the domain's bytes, TAB, the tier digit, LF; sorted
// by the domain's bytes (a prefix first), each domain once. Lookups binary-search
// the memory-mapped file and read nothing else. A plain value.
struct PopularityStore {
    std::filesystem::path file;

    static constexpr const char* fileName = "tranco-domains.txt";

    // The file's modification time; nothing when there is no file.
    std::optional<Timestamp> updatedAt() const;
    // No file, or older than `maxAge`.
    bool isStale(std::chrono::seconds maxAge, Timestamp now) const;

    // The tier of the host (lowercased, dots trimmed), else of the host without
    // "www.", else of its registrable domain; nothing when none is listed or the file
    // is missing, empty or unreadable. Never fails.
    std::optional<PopularityTier> tier(std::string_view host, const PublicSuffixList& psl) const;

    // The tier stored for `key` in the store file's contents.
    static std::optional<PopularityTier> lookup(std::string_view key, std::string_view contents);

    // The store file's contents made from the downloaded list's lines "rank,domain".
    // Lines without a comma, with a rank that is not a decimal integer, or with an
    // empty domain or one holding a TAB or control bytes are dropped; a domain listed
    // twice keeps the tier of its first line.
    static std::string compact(std::string_view csv);
};

}  // namespace qg
