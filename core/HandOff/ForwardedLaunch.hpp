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
// frame: a 4-byte big-endian length, then the body: the magic that names the frame's
// version, the heading fields of that version, the working folder and every argument,
// each ended by a NUL. The instance answers with one byte, `accepted`, or `refused`
// followed by the reason as text, and closes.
namespace HandOff {
// Each version carries what the one before it does, and more; an instance reads every
// version up to its own. A launch goes in the oldest version that carries what it has,
// so that instances from before a field take the launches that do not need it.
enum class Version {
    plain = 1,          // no heading
    withID = 2,         // the launch id and the activation token, either may be empty, not both
    withStartupID = 3,  // and the startup id, not empty
    handedAgain = 4,    // and "again": a launch with an id handed over again; the startup id may be empty
};
inline constexpr Version newest = Version::handedAgain;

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
// The version `launch` goes in: the oldest that carries what it has (a token or startup
// id that cannot be carried is left out, and does not count).
Version versionFor(const ForwardedLaunch& launch);
// `launch` with what `version` does not carry left out, for an instance that reads no later one.
ForwardedLaunch carriedBy(const ForwardedLaunch& launch, Version version);
// The frame of a launch, in versionFor(launch); nothing, with the reason in `error`, when
// it is over a limit.
std::optional<std::string> encode(const ForwardedLaunch& launch, std::string* error = nullptr);
// A new launch id: 128 random bits as hex.
std::string newID();

// Why an instance refuses a launch. On the wire a refusal is its reason's text alone,
// which instances of every version send and read: the code is what the text begins with.
enum class Refusal {
    notALaunch,    // a frame this instance cannot read: damaged, or of a later version
    notALaunchID,  // a launch id over the limit
    tooManyLinks,
    tooLong,
    idTakenWithOtherLinks,  // the launch's id was taken already, by a launch of other links
    notKept,                // the instance cannot keep the links across a crash (its disk is full)
    other,
};
// The reason of a refusal with `code`; `detail` completes it where the code needs one
// (the count of links, the launch id).
std::string reason(Refusal code, std::string_view detail = {});
// The code of a refusal's reason, as any version words it.
Refusal codeOf(std::string_view reason);
// The answer that refuses a launch for `reason` (cut to maxReason bytes).
std::string refusal(std::string_view reason);

// The launch of a frame's body; nothing, with the reason in `error` (and its code in
// `code`), when it is not one.
std::optional<ForwardedLaunch> decodeBody(std::string_view body, std::string* error = nullptr, Refusal* code = nullptr);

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
    // Why the frame was refused once failed, and the refusal's code.
    const std::string& error() const { return error_; }
    Refusal refusal() const { return refusal_; }
    // The memory the frame holds so far.
    size_t held() const { return header_.capacity() + body_.capacity(); }

  private:
    State fail(Refusal code, std::string why);
    State state_ = State::reading;
    std::string header_;
    std::optional<uint32_t> size_;
    std::string body_;
    ForwardedLaunch launch_;
    std::string error_;
    Refusal refusal_ = Refusal::other;
};
}  // namespace HandOff

}  // namespace qg
