#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// What a later `quillgate ...` hands to the running instance.
struct ForwardedLaunch {
    std::string workingDirectory;
    std::vector<std::string> arguments;  // the links, without the program name
    // The desktop's activation token of the launch (XDG_ACTIVATION_TOKEN, else
    // DESKTOP_STARTUP_ID): the window that answers the launch may take the focus with
    // it. Empty: none.
    std::string activationToken;

    bool operator==(const ForwardedLaunch&) const = default;
};

// The hand-off of one launch over one stream connection. The launch goes as one
// frame: a 4-byte big-endian length, then the body made of the magic, the working
// folder and every argument, each ended by a NUL. The instance answers with one
// byte, `accepted`, or `refused` followed by the reason as text, and closes.
// A launch with an activation token has the second magic, and the token follows it
// before the working folder; the first form stays as it was.
namespace HandOff {
// Largest body, and most arguments, of one launch.
inline constexpr size_t maxBody = 1 << 20;
inline constexpr size_t maxArguments = 100;
inline constexpr char accepted = 'K';
inline constexpr char refused = 'R';
// Longest reason a refusal carries.
inline constexpr size_t maxReason = 512;
// Longest activation token taken; a longer one, or one with control characters, is
// left out of the launch.
inline constexpr size_t maxToken = 1024;

// The frame of a launch; nothing, with the reason in `error`, when it is over a limit.
std::optional<std::string> encode(const ForwardedLaunch& launch, std::string* error = nullptr);
// The launch of a frame's body; nothing, with the reason in `error`, when it is not one.
std::optional<ForwardedLaunch> decodeBody(std::string_view body, std::string* error = nullptr);
// The answer that refuses a launch for `reason` (cut to maxReason bytes).
std::string refusal(std::string_view reason);

// Collects the bytes of one connection until its frame is whole. Reads no further
// than the frame: `wanted` says how many bytes it takes next.
class FrameReader {
  public:
    enum class State { reading, complete, failed };

    // Takes the next bytes (at most `wanted()` of them are used).
    State feed(std::string_view bytes);
    State state() const { return state_; }
    size_t wanted() const;
    // The launch once complete.
    const ForwardedLaunch& launch() const { return launch_; }
    // Why the frame was refused once failed.
    const std::string& error() const { return error_; }

  private:
    State fail(std::string why);
    State state_ = State::reading;
    std::string header_;
    std::optional<uint32_t> size_;
    std::string body_;
    ForwardedLaunch launch_;
    std::string error_;
};
}  // namespace HandOff

}  // namespace qg
