// The frame a later `quillgate ...` sends to the running instance, as the instance
// reads it from a peer it cannot trust. The first byte sets how the rest arrives
// (pieces of 1 to 256 bytes); the rest is the stream. Whatever arrives, the reader
// takes no byte past its frame, ends either complete or failed with a reason, and a
// complete launch encodes back to exactly the bytes it was read from.
#include "FuzzCheck.hpp"

#include "HandOff/ForwardedLaunch.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace qg;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t piece = size_t{data[0]} + 1;
    std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);

    // Read as the instance reads a connection: never more than the reader wants.
    HandOff::FrameReader reader;
    size_t used = 0;
    while (reader.state() == HandOff::FrameReader::State::reading && used < stream.size()) {
        const size_t take = std::min({piece, reader.wanted(), stream.size() - used});
        QG_FUZZ_CHECK(take > 0);
        reader.feed(stream.substr(used, take));
        used += take;
    }
    // Offered the whole stream at once, it ignores what follows its frame.
    HandOff::FrameReader greedy;
    greedy.feed(stream);
    QG_FUZZ_CHECK(greedy.state() == reader.state());
    if (reader.state() == HandOff::FrameReader::State::complete) QG_FUZZ_CHECK(greedy.launch() == reader.launch());
    switch (reader.state()) {
    case HandOff::FrameReader::State::reading: QG_FUZZ_CHECK(used == stream.size()); break;
    case HandOff::FrameReader::State::failed:
        QG_FUZZ_CHECK(!reader.error().empty());
        QG_FUZZ_CHECK(reader.wanted() == 0);
        break;
    case HandOff::FrameReader::State::complete: {
        QG_FUZZ_CHECK(reader.wanted() == 0);
        auto frame = HandOff::encode(reader.launch());
        QG_FUZZ_CHECK(frame && *frame == stream.substr(0, used));
        // The body alone decodes to the same launch.
        auto again = HandOff::decodeBody(std::string_view(*frame).substr(4));
        QG_FUZZ_CHECK(again && *again == reader.launch());
        break;
    }
    }
    QG_FUZZ_CHECK(HandOff::refusal(std::string(stream)).size() <= HandOff::maxReason + 1);
    return 0;
}
