/*
 * Turns a launch into one length-prefixed frame of NUL-ended parts, and back. encode has
 * versionFor pick the version, then writes the magic, heading, working folder and arguments;
 * FrameReader gathers bytes as they arrive and gives the full body to decodeBody, which reads the
 * parts in that same order. headingSize, headingOf and the read functions each hold the field list
 * of a version, so they have to change together. Refusals travel as text: reason words them and
 * codeOf recognises them by that wording, which ties these two together as well.
 */
#include "HandOff/ForwardedLaunch.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <random>

namespace qg::HandOff {

namespace {

// The magic of each version, indexed by the version's number.
constexpr std::string_view magics[] = {"", "quillgate-launch-1", "quillgate-launch-2", "quillgate-launch-3",
                                       "quillgate-launch-4"};
// A version added without its magic stops the build here, before magicOf could index past the
// array.
static_assert(std::size(magics) == size_t(newest) + 1);
constexpr std::string_view againFlag = "again";

std::string_view magicOf(Version version) { return magics[size_t(version)]; }

std::optional<Version> versionNamed(std::string_view magic) {
    // Starts at 1, so an empty first part does not match the empty entry that fills index 0.
    for (size_t number = 1; number < std::size(magics); ++number)
        if (magics[number] == magic) return Version(number);
    return std::nullopt;
}

// The fields between the magic and the working folder.
size_t headingSize(Version version) {
    // These counts must match what headingOf adds: decodeBody uses them to tell where the heading
    // ends and how many arguments follow.
    switch (version) {
    case Version::plain: return 0;
    case Version::withID: return 2;
    case Version::withStartupID: return 3;
    case Version::handedAgain: return 4;
    }
    return 0;
}

bool usableToken(std::string_view token) {
    if (token.empty() || token.size() > maxToken) return false;
    // Taking unsigned char lets bytes from 0x80 up pass, so UTF-8 text is accepted; as signed
    // values they would compare below 0x20. A NUL is refused too, which would otherwise split the
    // part.
    return std::none_of(token.begin(), token.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// The view points into `token`, so the string must outlive it.
std::string_view usableOrNone(const std::string& token) {
    return usableToken(token) ? std::string_view(token) : std::string_view();
}

template <class T>
std::optional<T> failWith(std::string* error, Refusal* code, Refusal why, std::string_view detail = {}) {
    // Either pointer may be null when the caller does not want that result.
    if (error) *error = reason(why, detail);
    if (code) *code = why;
    return std::nullopt;
}

// The parts of a body, each ended by a NUL, in turn.
class Parts {
  public:
    explicit Parts(std::string_view body) : body_(body) {}
    std::string_view next() {
        // Relies on a NUL still lying ahead. Past the last part the search yields npos and start_
        // would wrap round to 0, so decodeBody checks the final NUL and the number of parts before
        // reading the heading.
        const size_t end = body_.find('\0', start_);
        const std::string_view part = body_.substr(start_, end - start_);
        start_ = end + 1;
        return part;
    }
    bool atEnd() const { return start_ >= body_.size(); }

  private:
    std::string_view body_;
    size_t start_ = 0;
};

// The heading of each version, read into `launch`; the refusal when it is not what that
// version sends.
std::optional<Refusal> readIDAndToken(Parts& parts, ForwardedLaunch& launch) {
    launch.id = std::string(parts.next());
    // An overlong id has a refusal of its own, so the sender can tell it from a damaged frame.
    if (launch.id.size() > maxID) return Refusal::notALaunchID;
    launch.activationToken = std::string(parts.next());
    // An empty token means none. Any other must pass the test headingOf applies when sending, so a
    // launch from encode is not refused here.
    if (!launch.activationToken.empty() && !usableToken(launch.activationToken)) return Refusal::notALaunch;
    return std::nullopt;
}

std::optional<Refusal> readWithID(Parts& parts, ForwardedLaunch& launch) {
    if (auto refused = readIDAndToken(parts, launch)) return refused;
    // Sent only for an id or a token.
    if (launch.id.empty() && launch.activationToken.empty()) return Refusal::notALaunch;
    return std::nullopt;
}

std::optional<Refusal> readWithStartupID(Parts& parts, ForwardedLaunch& launch) {
    if (auto refused = readIDAndToken(parts, launch)) return refused;
    // Sent only for a startup id.
    launch.startupID = std::string(parts.next());
    // Unlike the token, an empty startup id is refused: versionFor picks this version only for a
    // usable one.
    if (!usableToken(launch.startupID)) return Refusal::notALaunch;
    return std::nullopt;
}

std::optional<Refusal> readHandedAgain(Parts& parts, ForwardedLaunch& launch) {
    if (auto refused = readIDAndToken(parts, launch)) return refused;
    // Sent only for a launch with an id handed over again, with or without a startup id.
    if (launch.id.empty()) return Refusal::notALaunch;
    launch.startupID = std::string(parts.next());
    if (!launch.startupID.empty() && !usableToken(launch.startupID)) return Refusal::notALaunch;
    // The flag closes the heading, so a frame whose fields are shifted is likely to fail here.
    if (parts.next() != againFlag) return Refusal::notALaunch;
    launch.again = true;
    return std::nullopt;
}

std::optional<Refusal> readHeading(Version version, Parts& parts, ForwardedLaunch& launch) {
    switch (version) {
    case Version::plain: return std::nullopt;
    case Version::withID: return readWithID(parts, launch);
    case Version::withStartupID: return readWithStartupID(parts, launch);
    case Version::handedAgain: return readHandedAgain(parts, launch);
    }
    // Reached only by a value that is none of the enumerators.
    return Refusal::notALaunch;
}

// The heading `version` sends for `launch`.
std::vector<std::string_view> headingOf(Version version, const ForwardedLaunch& launch) {
    // The fields are views into `launch`, which must outlive them. Each version appends to the
    // fields of the one before, so the comparisons depend on the order of the enumerators.
    std::vector<std::string_view> fields;
    if (version >= Version::withID) fields = {launch.id, usableOrNone(launch.activationToken)};
    if (version >= Version::withStartupID) fields.push_back(usableOrNone(launch.startupID));
    if (version >= Version::handedAgain) fields.push_back(againFlag);
    return fields;
}

}  // namespace

Version versionFor(const ForwardedLaunch& launch) {
    // Tested from the newest version down, because a later version also carries the earlier
    // fields. A launch whose only extra is a token of 2000 bytes goes as plain, since that token
    // is not usable.
    if (launch.again) return Version::handedAgain;
    if (usableToken(launch.startupID)) return Version::withStartupID;
    if (!launch.id.empty() || usableToken(launch.activationToken)) return Version::withID;
    return Version::plain;
}

ForwardedLaunch carriedBy(const ForwardedLaunch& launch, Version version) {
    // What remains makes versionFor pick `version` or an older one, so the result can go straight
    // to encode.
    ForwardedLaunch carried = launch;
    if (version < Version::handedAgain) carried.again = false;
    if (version < Version::withStartupID) carried.startupID.clear();
    if (version < Version::withID) {
        carried.id.clear();
        carried.activationToken.clear();
    }
    return carried;
}

std::optional<std::string> encode(const ForwardedLaunch& launch, std::string* error) {
    if (launch.arguments.size() > maxArguments)
        return failWith<std::string>(error, nullptr, Refusal::tooManyLinks, std::to_string(launch.arguments.size()));
    // A NUL inside the id would end its part early and shift every field after it.
    if (launch.id.size() > maxID || launch.id.find('\0') != std::string::npos)
        return failWith<std::string>(error, nullptr, Refusal::notALaunchID);
    const Version version = versionFor(launch);
    std::vector<std::string_view> parts = {magicOf(version)};
    for (const auto field : headingOf(version, launch)) parts.push_back(field);
    parts.push_back(launch.workingDirectory);
    for (const auto& argument : launch.arguments) parts.push_back(argument);
    size_t size = 0;
    // One more byte for each part's NUL. A plain launch with folder "/a" and argument "b" takes 19
    // + 3 + 2 = 24 bytes.
    for (const auto part : parts) size += part.size() + 1;
    if (size > maxBody) return failWith<std::string>(error, nullptr, Refusal::tooLong);
    std::string frame;
    frame.reserve(4 + size);
    // Highest byte first, the order in which FrameReader::feed puts the length together again. The
    // length leaves out these four bytes themselves.
    for (int shift = 24; shift >= 0; shift -= 8) frame += static_cast<char>((size >> shift) & 0xff);
    for (const auto part : parts) {
        frame += part;
        frame += '\0';
    }
    return frame;
}

std::optional<ForwardedLaunch> decodeBody(std::string_view body, std::string* error, Refusal* code) {
    if (body.size() > maxBody) return failWith<ForwardedLaunch>(error, code, Refusal::tooLong);
    // With a NUL at the very end, the number of NULs is the number of parts.
    if (body.empty() || body.back() != '\0') return failWith<ForwardedLaunch>(error, code, Refusal::notALaunch);
    // Counted first, so that a body of many tiny parts costs no allocations.
    const auto count = static_cast<size_t>(std::count(body.begin(), body.end(), '\0'));
    Parts parts(body);
    const auto version = versionNamed(parts.next());
    // The magic, the heading and the working folder.
    const size_t heading = version ? 1 + headingSize(*version) + 1 : 0;
    // Must come before the subtraction below, which would wrap if there were fewer parts than the
    // heading needs. A withID body needs 4 parts, so one of 7 holds 3 arguments.
    if (!version || count < heading) return failWith<ForwardedLaunch>(error, code, Refusal::notALaunch);
    if (count - heading > maxArguments)
        return failWith<ForwardedLaunch>(error, code, Refusal::tooManyLinks, std::to_string(count - heading));
    ForwardedLaunch launch;
    if (const auto refused = readHeading(*version, parts, launch))
        return failWith<ForwardedLaunch>(error, code, *refused);
    // readHeading has used up exactly the heading's parts, so the next one is the folder and the
    // rest are arguments.
    launch.workingDirectory = std::string(parts.next());
    launch.arguments.reserve(count - heading);
    while (!parts.atEnd()) launch.arguments.emplace_back(parts.next());
    return launch;
}

// Rewording a text here means updating codeOf, which matches how it begins. Instances of other
// versions read these texts too.
std::string reason(Refusal code, std::string_view detail) {
    switch (code) {
    case Refusal::notALaunch: return "not a launch";
    case Refusal::notALaunchID: return "not a launch id";
    case Refusal::tooManyLinks:
        return "too many links: " + std::string(detail) + " given, at most " + std::to_string(maxArguments) +
               " are taken at once";
    case Refusal::tooLong:
        return "the links are too long: at most " + std::to_string(maxBody / 1024) + " KiB are taken at once";
    case Refusal::idTakenWithOtherLinks:
        return "launch id " + std::string(detail) + " was taken already, with other links";
    case Refusal::notKept:
        return "the links cannot be kept across a crash, so they were not taken: " + std::string(detail);
    case Refusal::other: break;
    }
    return std::string(detail);
}

Refusal codeOf(std::string_view text) {
    const auto startsWith = [&](std::string_view start) { return text.substr(0, start.size()) == start; };
    // Must be tested before "not a launch", which is the beginning of this text and would match it
    // as well.
    if (startsWith("not a launch id")) return Refusal::notALaunchID;
    if (startsWith("not a launch")) return Refusal::notALaunch;
    if (startsWith("too many links:")) return Refusal::tooManyLinks;
    if (startsWith("the links are too long")) return Refusal::tooLong;
    // The id stands between the two phrases, so both are looked for.
    if (startsWith("launch id ") && text.find(" was taken already") != std::string_view::npos)
        return Refusal::idTakenWithOtherLinks;
    if (startsWith("the links cannot be kept")) return Refusal::notKept;
    // Wording that is not recognised still gets a code, and the caller keeps the text itself.
    return Refusal::other;
}

std::string newID() {
    uint64_t bits[2] = {0, 0};
    std::random_device random;
    // random_device yields 32 bits a call, so two calls fill each half.
    for (auto& part : bits) part = (uint64_t(random()) << 32) ^ random();
    // 32 digits and the NUL. The zero padding keeps the length at 32 even for small values, well
    // within maxID.
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", (unsigned long long)bits[0], (unsigned long long)bits[1]);
    return text;
}

std::string refusal(std::string_view reason) {
    std::string answer(1, refused);
    answer += reason.substr(0, maxReason);
    return answer;
}

size_t FrameReader::wanted() const {
    // Zero once complete or failed, so a caller that reads only what is wanted stops there and
    // takes nothing beyond the frame.
    if (state_ != State::reading) return 0;
    if (!size_) return 4 - header_.size();
    return *size_ - body_.size();
}

FrameReader::State FrameReader::fail(Refusal code, std::string why) {
    refusal_ = code;
    error_ = std::move(why);
    // The partial body is of no more use, and dropping it lowers what held() reports.
    body_.clear();
    body_.shrink_to_fit();
    return state_ = State::failed;
}

FrameReader::State FrameReader::feed(std::string_view bytes) {
    // Goes round more than once when a chunk holds the end of the header and the start of the
    // body. Bytes left after the frame are ignored.
    while (state_ == State::reading && !bytes.empty()) {
        const size_t take = std::min(wanted(), bytes.size());
        if (!size_) {
            header_.append(bytes.substr(0, take));
            if (header_.size() == 4) {
                uint32_t size = 0;
                // Read as unsigned char, so a byte from 0x80 up is not sign-extended over the
                // higher bits.
                for (unsigned char c : header_) size = (size << 8) | c;
                // Refused on the length alone, before any byte of the body is stored.
                if (size > maxBody) return fail(Refusal::tooLong, reason(Refusal::tooLong));
                // Kept as it comes, never reserved ahead: a frame that stalls holds only what it sent.
                size_ = size;
            }
        } else {
            body_.append(bytes.substr(0, take));
        }
        bytes.remove_prefix(take);
        // Tested after the header branch too, so a frame of length 0 is decoded, and refused, at
        // once instead of waiting for bytes that wanted() would never ask for.
        if (size_ && body_.size() == *size_) {
            std::string why;
            Refusal code = Refusal::other;
            auto launch = decodeBody(body_, &why, &code);
            if (!launch) return fail(code, std::move(why));
            launch_ = std::move(*launch);
            body_.clear();
            body_.shrink_to_fit();
            state_ = State::complete;
        }
    }
    return state_;
}

}  // namespace qg::HandOff
