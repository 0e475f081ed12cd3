#include "Popularity/PopularityStore.hpp"

#include <sys/mman.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

namespace qg {

namespace {

// The file mapped read-only for the life of the value; empty when it cannot be.
class MappedFile {
  public:
    explicit MappedFile(const std::filesystem::path& file) {
        int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return;
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
            void* address = ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (address != MAP_FAILED) {
                data_ = static_cast<const char*>(address);
                size_ = static_cast<size_t>(info.st_size);
            }
        }
        ::close(fd);
    }
    ~MappedFile() {
        if (data_) ::munmap(const_cast<char*>(data_), size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    std::string_view contents() const { return {data_, size_}; }

  private:
    const char* data_ = nullptr;
    size_t size_ = 0;
};

std::string trimmedDots(std::string_view host) {
    std::string text(host);
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    size_t first = text.find_first_not_of('.');
    if (first == std::string::npos) return {};
    size_t last = text.find_last_not_of('.');
    return text.substr(first, last - first + 1);
}

// A decimal integer with an optional sign and nothing else.
std::optional<long long> rank(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    long long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return negative ? -value : value;
}

bool holdsControlBytes(std::string_view domain) {
    return std::any_of(domain.begin(), domain.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

}  // namespace

std::optional<Timestamp> PopularityStore::updatedAt() const {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return std::nullopt;
    return Timestamp(std::chrono::duration_cast<Timestamp::duration>(std::chrono::seconds(info.st_mtim.tv_sec) +
                                                                     std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

bool PopularityStore::isStale(std::chrono::seconds maxAge, Timestamp now) const {
    auto updated = updatedAt();
    return !updated || now - *updated > maxAge;
}

std::optional<PopularityTier> PopularityStore::tier(std::string_view host, const PublicSuffixList& psl) const {
    MappedFile mapped(file);
    auto contents = mapped.contents();
    if (contents.empty()) return std::nullopt;
    std::string trimmed = trimmedDots(host);
    if (auto tier = lookup(trimmed, contents)) return tier;
    if (trimmed.rfind("www.", 0) == 0)
        if (auto tier = lookup(std::string_view(trimmed).substr(4), contents)) return tier;
    if (auto domain = psl.registrableDomain(trimmed)) return lookup(*domain, contents);
    return std::nullopt;
}

std::optional<PopularityTier> PopularityStore::lookup(std::string_view key, std::string_view contents) {
    size_t low = 0, high = contents.size();
    while (low < high) {
        size_t middle = low + (high - low) / 2;
        size_t start = 0;
        if (middle > 0) {
            size_t previous = contents.rfind('\n', middle - 1);
            if (previous != std::string_view::npos) start = previous + 1;
        }
        size_t fieldEnd = contents.find_first_of("\t\n", start);
        if (fieldEnd == std::string_view::npos) fieldEnd = contents.size();
        size_t lineEnd = contents.find('\n', fieldEnd);
        if (lineEnd == std::string_view::npos) lineEnd = contents.size();
        int order = contents.substr(start, fieldEnd - start).compare(key);
        if (order < 0) {
            low = lineEnd + 1;
        } else if (order > 0) {
            high = start;
        } else {
            if (fieldEnd + 1 >= lineEnd || contents[fieldEnd] != '\t') return std::nullopt;
            return PopularityTiers::fromRaw(contents[fieldEnd + 1] - '0');
        }
    }
    return std::nullopt;
}

std::string PopularityStore::compact(std::string_view csv) {
    // One lowercased copy; the entries point into it.
    std::string lowered(csv);
    for (auto& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    struct Entry {
        std::string_view domain;
        char tier;
    };
    std::vector<Entry> entries;
    entries.reserve(1'000'000);
    std::string_view rest = lowered;
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        size_t comma = line.find(',');
        if (comma == std::string_view::npos) continue;
        auto value = rank(line.substr(0, comma));
        if (!value) continue;
        std::string_view domain = line.substr(comma + 1);
        if (!domain.empty() && domain.back() == '\r') domain.remove_suffix(1);
        if (domain.empty() || holdsControlBytes(domain)) continue;
        entries.push_back({domain, static_cast<char>('0' + PopularityTiers::raw(PopularityTiers::fromRank(*value)))});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.domain.compare(b.domain) < 0; });
    std::string out;
    out.reserve(entries.size() * 18);
    std::string_view last;
    bool first = true;
    for (const auto& entry : entries) {
        if (!first && entry.domain == last) continue;
        first = false;
        last = entry.domain;
        out.append(entry.domain);
        out.push_back('\t');
        out.push_back(entry.tier);
        out.push_back('\n');
    }
    return out;
}

}  // namespace qg
