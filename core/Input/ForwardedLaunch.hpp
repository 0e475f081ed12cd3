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
    // Chosen by the launching process, so that a launch handed over twice (once to an
    // instance that stopped before it answered) is taken once; empty from an older one.
    std::string id;
    // The desktop's activation token of the launch (XDG_ACTIVATION_TOKEN, else
    // DESKTOP_STARTUP_ID): the window that answers the launch may take the focus with
    // it. Empty: none.
    std::string activationToken;
    // DESKTOP_STARTUP_ID as the launcher set it, which names the launching program on
    // X11 (also when the token above is Wayland's). Empty: none.
    std::string startupID;
    // Handed over again after an instance ended before it answered: an instance before
    // may have taken it and opened its links.
    bool again = false;

    bool operator==(const ForwardedLaunch&) const = default;
};

// The hand-off of one launch over one stream connection. The launch goes as one
// frame: a 4-byte big-endian length, then the body made of the magic, the launch id and
// the activation token (from the second version on; either may be empty), the startup
// id (from the third; empty in the fourth when there is none), "again" or nothing (from
// the fourth), the working folder and every argument, each ended by a NUL. The
// magic names the version; all are read. The instance answers with one byte, `accepted`, or `refused` followed by the
// reason as text, and closes.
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

// Longest launch id.
inline constexpr size_t maxID = 64;
// The frame of a launch, of the oldest version that carries what it has (the first
// without id, token and startup id, what an instance from before them reads); nothing, with the reason in `error`, when
// it is over a limit.
std::optional<std::string> encode(const ForwardedLaunch& launch, std::string* error = nullptr);
// A new launch id: 128 random bits as hex.
std::string newID();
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
    // The memory the frame holds so far.
    size_t held() const { return header_.capacity() + body_.capacity(); }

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
