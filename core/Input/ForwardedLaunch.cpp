/*
 * Turns a launch into a length-prefixed frame of NUL-ended fields and back, and makes the ids and
 * refusal texts that go with it. The sending side calls encode, which picks the frame version from
 * the fields that are filled in. The receiving side gives incoming bytes to a FrameReader, which
 * gathers the length, then the body, and passes the whole body to decodeBody. Both directions
 * apply the same limits and word their size errors through the same helpers. Failures come back as
 * an empty optional or a failed state with a text, not as exceptions of their own.
 */
#include "Input/ForwardedLaunch.hpp"

#include <algorithm>
#include <cstdio>
#include <random>

namespace qg::HandOff {

namespace {

constexpr std::string_view magic = "quillgate-launch-1";
constexpr std::string_view magicWithID = "quillgate-launch-2";
constexpr std::string_view magicWithStartup = "quillgate-launch-3";
constexpr std::string_view magicWithAgain = "quillgate-launch-4";
// encode counts magic.size() whichever version it writes, so the magics must all have one length
// or the length prefix would be wrong.
static_assert(magicWithID.size() == magic.size() && magicWithStartup.size() == magic.size() &&
              magicWithAgain.size() == magic.size());
constexpr std::string_view againFlag = "again";

// Control characters include NUL, which would end the field early and shift every field after it.
// Bytes from 0x80 up pass, so UTF-8 text is usable.
bool usableToken(std::string_view token) {
    if (token.empty() || token.size() > maxToken) return false;
    return std::none_of(token.begin(), token.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

std::string tooManyLinks(size_t count) {
    return "too many links: " + std::to_string(count) + " given, at most " + std::to_string(maxArguments) +
           " are taken at once";
}

std::string tooLong() {
    return "the links are too long: at most " + std::to_string(maxBody / 1024) + " KiB are taken at once";
}

// T appears only in the return type, so callers have to name it. A null `error` drops the text.
template <class T>
std::optional<T> failWith(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> encode(const ForwardedLaunch& launch, std::string* error) {
    if (launch.arguments.size() > maxArguments)
        return failWith<std::string>(error, tooManyLinks(launch.arguments.size()));
    // A NUL inside the id would be read back as the end of the field, moving the rest of it into
    // the token's place.
    if (launch.id.size() > maxID || launch.id.find('\0') != std::string::npos)
        return failWith<std::string>(error, "not a launch id");
    // A token that cannot be carried is left out: the links still go.
    const std::string_view token =
        usableToken(launch.activationToken) ? std::string_view(launch.activationToken) : std::string_view();
    const std::string_view startup =
        usableToken(launch.startupID) ? std::string_view(launch.startupID) : std::string_view();
    // Each version contains the fields of the one before, so a later one switches on the earlier
    // ones: `again` alone still writes a startup id field, though an empty one.
    const bool fourth = launch.again;
    const bool third = fourth || !startup.empty();
    const bool second = third || !launch.id.empty() || !token.empty();
    size_t size = magic.size() + 1 + launch.workingDirectory.size() + 1;
    if (second) size += launch.id.size() + 1 + token.size() + 1;
    if (third) size += startup.size() + 1;
    if (fourth) size += againFlag.size() + 1;
    for (const auto& argument : launch.arguments) size += argument.size() + 1;
    if (size > maxBody) return failWith<std::string>(error, tooLong());
    std::string frame;
    frame.reserve(4 + size);
    // Highest byte first: 35 goes out as 00 00 00 23. The limit above keeps the size well within
    // 32 bits, and the prefix does not count its own 4 bytes.
    for (int shift = 24; shift >= 0; shift -= 8) frame += static_cast<char>((size >> shift) & 0xff);
    frame += fourth ? magicWithAgain : third ? magicWithStartup : second ? magicWithID : magic;
    frame += '\0';
    if (second) {
        frame += launch.id;
        frame += '\0';
        frame += token;
        frame += '\0';
    }
    if (third) {
        frame += startup;
        frame += '\0';
    }
    if (fourth) {
        frame += againFlag;
        frame += '\0';
    }
    frame += launch.workingDirectory;
    frame += '\0';
    for (const auto& argument : launch.arguments) {
        frame += argument;
        frame += '\0';
    }
    return frame;
}

std::optional<ForwardedLaunch> decodeBody(std::string_view body, std::string* error) {
    if (body.size() > maxBody) return failWith<ForwardedLaunch>(error, tooLong());
    // The closing NUL means that each field has an end to be found, which the searches below rely
    // on.
    if (body.empty() || body.back() != '\0') return failWith<ForwardedLaunch>(error, "not a launch");
    // Counted first, so that a body of many tiny parts costs no allocations.
    const auto parts = static_cast<size_t>(std::count(body.begin(), body.end(), '\0'));
    const size_t magicEnd = body.find('\0');
    const std::string_view version = body.substr(0, magicEnd);
    // magic, [id, token, [startup id, [flag,]]] working folder
    const size_t heading = version == magicWithAgain     ? 6
                           : version == magicWithStartup ? 5
                           : version == magicWithID      ? 4
                                                         : 2;
    // An unknown magic also gets heading 2, so the version is compared by itself. With at least
    // `heading` parts, no find for a heading field comes back as npos. handOver searches a
    // failure's text for "not a launch" before it tries an older frame, so the wording matters.
    if ((version != magic && version != magicWithID && version != magicWithStartup && version != magicWithAgain) ||
        parts < heading)
        return failWith<ForwardedLaunch>(error, "not a launch");
    // Cannot wrap below zero, since parts >= heading was checked just before.
    if (parts - heading > maxArguments) return failWith<ForwardedLaunch>(error, tooManyLinks(parts - heading));
    ForwardedLaunch launch;
    size_t start = magicEnd + 1;
    size_t end = body.find('\0', start);
    if (heading >= 4) {
        launch.id = std::string(body.substr(start, end - start));
        if (launch.id.size() > maxID) return failWith<ForwardedLaunch>(error, "not a launch id");
        start = end + 1;
        end = body.find('\0', start);
        launch.activationToken = std::string(body.substr(start, end - start));
        // The second version is sent only for an id or a token.
        if ((!launch.activationToken.empty() && !usableToken(launch.activationToken)) ||
            (heading == 4 && launch.id.empty() && launch.activationToken.empty()) ||
            (heading == 6 && launch.id.empty()))
            return failWith<ForwardedLaunch>(error, "not a launch");
        start = end + 1;
        end = body.find('\0', start);
    }
    if (heading >= 5) {
        // The third version is sent only for a startup id; the fourth with or without one.
        launch.startupID = std::string(body.substr(start, end - start));
        // usableToken refuses an empty string, so the third version needs a startup id while the
        // fourth may leave it empty.
        if ((heading == 5 || !launch.startupID.empty()) && !usableToken(launch.startupID))
            return failWith<ForwardedLaunch>(error, "not a launch");
        start = end + 1;
        end = body.find('\0', start);
    }
    if (heading == 6) {
        // The fourth version is sent only for a launch handed over again.
        if (body.substr(start, end - start) != againFlag) return failWith<ForwardedLaunch>(error, "not a launch");
        launch.again = true;
        start = end + 1;
        end = body.find('\0', start);
    }
    launch.workingDirectory = std::string(body.substr(start, end - start));
    launch.arguments.reserve(parts - heading);
    // Ends when `start` passes the last NUL. Empty arguments are kept: the bytes "a", NUL, NUL
    // give "a" and "".
    for (start = end + 1; start < body.size(); start = end + 1) {
        end = body.find('\0', start);
        launch.arguments.emplace_back(body.substr(start, end - start));
    }
    return launch;
}

std::string newID() {
    uint64_t bits[2] = {0, 0};
    std::random_device random;
    // Two draws fill the high and low halves of each 64-bit part.
    for (auto& part : bits) part = (uint64_t(random()) << 32) ^ random();
    // Two parts of 16 hex digits and the closing NUL; the 32 characters fit within maxID.
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", (unsigned long long)bits[0], (unsigned long long)bits[1]);
    return text;
}

// The answer is at most maxReason + 1 bytes, the length at which forward stops reading. An empty
// reason leaves just the `refused` byte.
std::string refusal(std::string_view reason) {
    std::string answer(1, refused);
    answer += reason.substr(0, maxReason);
    return answer;
}

// After one header byte 3 are wanted; with a size of 35 and 10 body bytes, 25. Zero means complete
// or failed, so the state tells which.
size_t FrameReader::wanted() const {
    if (state_ != State::reading) return 0;
    if (!size_) return 4 - header_.size();
    return *size_ - body_.size();
}

// Gives up the partial body at once, so that a refused frame does not keep its memory for as long
// as the reader lives.
FrameReader::State FrameReader::fail(std::string why) {
    error_ = std::move(why);
    body_.clear();
    body_.shrink_to_fit();
    return state_ = State::failed;
}

// One call may finish the header and go on into the body. Once the state leaves `reading`, the
// remaining bytes are ignored, and so are later calls.
FrameReader::State FrameReader::feed(std::string_view bytes) {
    while (state_ == State::reading && !bytes.empty()) {
        const size_t take = std::min(wanted(), bytes.size());
        if (!size_) {
            header_.append(bytes.substr(0, take));
            if (header_.size() == 4) {
                uint32_t size = 0;
                // Read as unsigned char, because a negative char would spread its sign over the
                // higher bytes. An oversized length is refused here, before a body byte is stored.
                for (unsigned char c : header_) size = (size << 8) | c;
                if (size > maxBody) return fail(tooLong());
                // Kept as it comes, never reserved ahead: a frame that stalls holds only what it sent.
                size_ = size;
            }
        } else {
            body_.append(bytes.substr(0, take));
        }
        bytes.remove_prefix(take);
        // Also runs right after the header, so a length of 0 goes to decodeBody at once and fails
        // as an empty body instead of waiting for bytes that never come.
        if (size_ && body_.size() == *size_) {
            std::string why;
            auto launch = decodeBody(body_, &why);
            if (!launch) return fail(std::move(why));
            launch_ = std::move(*launch);
            // The launch holds its own copies of the strings, so the raw body can go.
            body_.clear();
            body_.shrink_to_fit();
            state_ = State::complete;
        }
    }
    return state_;
}

}  // namespace qg::HandOff
