#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qg {

// The size and checksum of a version of the log's file, which its journal names.
struct FileVersion {
    size_t size = 0;
    uint64_t checksum = 0;
    bool operator==(const FileVersion&) const = default;
    // The checksum as the journal writes it: 16 hexadecimal digits.
    std::string checksumText() const;
};

// 64-bit FNV-1a over 8-byte words, then the bytes left, taken a piece at a time: a
// check against another version of the file, not against tampering.
class LogChecksum {
  public:
    void add(std::string_view text);
    size_t size() const { return size_; }
    uint64_t value() const;
    FileVersion version() const { return {size_, value()}; }

  private:
    static constexpr uint64_t prime = 0x100000001b3ULL;
    void word(const char* bytes);
    uint64_t h_ = 0xcbf29ce484222325ULL;
    char carry_[8] = {};
    size_t carried_ = 0;
    size_t size_ = 0;
};

}  // namespace qg
