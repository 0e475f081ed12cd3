#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace qg {

// A rules document that this version cannot use.
class RuleSetError : public std::runtime_error {
  public:
    enum class Kind { unsupportedVersion };

    // what() = "unsupportedVersion(2)".
    static RuleSetError unsupportedVersion(int64_t version) {
        return RuleSetError(Kind::unsupportedVersion, version, "unsupportedVersion(" + std::to_string(version) + ")");
    }

    Kind kind() const { return kind_; }
    int64_t version() const { return version_; }

  private:
    RuleSetError(Kind kind, int64_t version, const std::string& message)
        : std::runtime_error(message), kind_(kind), version_(version) {}
    Kind kind_;
    int64_t version_;
};

}  // namespace qg
