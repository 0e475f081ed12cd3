// What a browser's DevTools port sends: a version document, whose WebSocket address is
// taken only on the loopback interface, and frames of the conversation, read as answers
// whose "Target.getTargets" result is kept as pages and formed into windows.
#include "FuzzCheck.hpp"

#include "OpenTabs/DevToolsSession.hpp"
#include "OpenTabs/DevToolsWindows.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace qg;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto socket = CDP::browserSocket(text)) QG_FUZZ_CHECK(socket->starts_with("ws://"));

    CDP::Answer answer;
    try {
        answer = CDP::readAnswer(text);
    } catch (const nlohmann::json::exception&) {
        return 0;
    } catch (const CDP::Failure&) {
        return 0;
    }
    QG_FUZZ_CHECK(answer.result.is_object());
    CDP::Listing listing;
    listing.targets = CDP::pages(answer.result);
    std::int64_t window = 0;
    for (const auto& target : listing.targets) {
        QG_FUZZ_CHECK(target.type == "page" && !target.targetId.empty() && !target.url.starts_with("devtools://"));
        listing.windowOf[target.targetId] = window++ % 3;
    }
    const auto windows = CDP::windows(listing, "chromium", 9222, 1);
    QG_FUZZ_CHECK(windows.size() <= CDP::maxWindows && windows.size() <= listing.targets.size());
    QG_FUZZ_CHECK(nlohmann::json(listing).get<CDP::Listing>() == listing);
    return 0;
}
