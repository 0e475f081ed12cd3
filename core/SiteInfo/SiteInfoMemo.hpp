#pragma once

#include "Support/Time.hpp"
#include "Support/UnicodeText.hpp"

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qg {

// Lookup results remembered per host (the key, lowercased) for `lifetime`; at most
// `limit` entries, the oldest stored giving way first. Failures are never stored:
// callers store results only. One call at a time, from any thread.
template <class Value>
class SiteInfoMemo {
  public:
    static constexpr std::chrono::seconds defaultLifetime{600};
    static constexpr size_t defaultLimit = 200;

    explicit SiteInfoMemo(std::chrono::nanoseconds lifetime = defaultLifetime, size_t limit = defaultLimit,
                          Clock now = systemClock())
        : lifetime_(lifetime), limit_(limit), now_(std::move(now)) {}

    // The value stored under the key while it is younger than the lifetime; an
    // expired entry is removed.
    std::optional<Value> value(std::string_view key) {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(UnicodeText::lowercased(key));
        if (it == entries_.end()) return std::nullopt;
        if (now_() - it->second.stored < lifetime_) return it->second.value;
        entries_.erase(it);
        return std::nullopt;
    }

    void store(Value value, std::string_view key) {
        std::lock_guard lock(mutex_);
        entries_.insert_or_assign(UnicodeText::lowercased(key), Entry{std::move(value), now_()});
        while (entries_.size() > limit_) {
            auto oldest = entries_.begin();
            for (auto it = entries_.begin(); it != entries_.end(); ++it)
                if (it->second.stored < oldest->second.stored) oldest = it;
            entries_.erase(oldest);
        }
    }

    // Entries held, expired ones included until they are read or pushed out.
    size_t count() {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }

  private:
    struct Entry {
        Value value;
        Timestamp stored;
    };
    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
    std::chrono::nanoseconds lifetime_;
    size_t limit_;
    Clock now_;
};

}  // namespace qg
