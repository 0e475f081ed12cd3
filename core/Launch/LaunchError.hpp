#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>

namespace qg {

// The failures of planning and launching. what() is the user-facing English text.
class LaunchError : public std::runtime_error {
  public:
    struct UnknownBrowser {
        std::string browser;
        bool operator==(const UnknownBrowser&) const = default;
    };
    struct UnknownProfile {
        std::string browser;
        std::string profile;
        bool operator==(const UnknownProfile&) const = default;
    };
    // A non-zero exit without error output. `program` names what ran: "open" for
    // every macOS plan, the program's own name for the freedesktop ones.
    struct Failed {
        std::int32_t status = 0;
        std::string program = "open";
        bool operator==(const Failed&) const = default;
    };
    struct FailedWithOutput {
        std::int32_t status = 0;
        std::string output;
        bool operator==(const FailedWithOutput&) const = default;
    };
    // A link or application id that a program would read as an option.
    struct UnsafeArgument {
        std::string argument;
        bool operator==(const UnsafeArgument&) const = default;
    };
    using Value = std::variant<UnknownBrowser, UnknownProfile, Failed, FailedWithOutput, UnsafeArgument>;

    explicit LaunchError(Value value);

    static LaunchError unknownBrowser(std::string browser) { return LaunchError(UnknownBrowser{std::move(browser)}); }
    static LaunchError unknownProfile(std::string browser, std::string profile) {
        return LaunchError(UnknownProfile{std::move(browser), std::move(profile)});
    }
    static LaunchError failed(std::int32_t status, std::string program = "open") {
        return LaunchError(Failed{status, std::move(program)});
    }
    static LaunchError failedWithOutput(std::int32_t status, std::string output) {
        return LaunchError(FailedWithOutput{status, std::move(output)});
    }
    static LaunchError unsafeArgument(std::string argument) { return LaunchError(UnsafeArgument{std::move(argument)}); }

    const Value& value() const { return value_; }

    // The text of a failure with error output; defined per platform (macOS names the
    // automation permission its script runner was refused).
    static std::string text(const FailedWithOutput& failure);

    bool operator==(const LaunchError& other) const { return value_ == other.value_; }

  private:
    Value value_;
};

}  // namespace qg
