/*
 * Hashes the log's bytes as they arrive, holding back up to seven between calls so that the result
 * does not depend on how the text was cut.
 */
#include "Log/LogChecksum.hpp"

#include <cstdio>
#include <cstring>

namespace qg {

std::string FileVersion::checksumText() const {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", (unsigned long long)checksum);
    return text;
}

void LogChecksum::add(std::string_view text) {
    size_ += text.size();
    size_t i = 0;
    while (carried_ > 0 && carried_ < 8 && i < text.size()) carry_[carried_++] = text[i++];
    // Five bytes, then six: three fill the word, three wait.
    if (carried_ == 8) {
        word(carry_);
        carried_ = 0;
    }
    for (; i + 8 <= text.size(); i += 8) word(text.data() + i);
    for (; i < text.size(); ++i) carry_[carried_++] = text[i];
}

uint64_t LogChecksum::value() const {
    // Folds the bytes left into a copy, so adding can go on.
    uint64_t h = h_;
    for (size_t i = 0; i < carried_; ++i) h = (h ^ uint8_t(carry_[i])) * prime;
    return h;
}

void LogChecksum::word(const char* bytes) {
    uint64_t w;
    std::memcpy(&w, bytes, 8);
    h_ = (h_ ^ w) * prime;
    h_ ^= h_ >> 29;
}

}  // namespace qg
