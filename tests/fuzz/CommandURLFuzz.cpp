// Command URLs ("quillgate://open?url=…&text=…"): whatever the text, a command carries
// at most the allowed number of links, each an http or https link with a host.
#include "FuzzCheck.hpp"

#include "Input/AppURLCommand.hpp"
#include "Input/ServiceInput.hpp"
#include "Support/Unicode.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

using namespace qg;

namespace {

void checkLinks(const std::vector<URL>& links) {
    QG_FUZZ_CHECK(!links.empty() && links.size() <= ServiceInput::maxURLs);
    for (const auto& link : links) {
        auto scheme = Unicode::asciiLower(link.scheme().value_or(""));
        QG_FUZZ_CHECK(scheme == "http" || scheme == "https");
        QG_FUZZ_CHECK(link.host() && !link.host()->empty());
        QG_FUZZ_CHECK(URL::parse(link.absoluteString()));
        QG_FUZZ_CHECK(!link.absoluteString().starts_with('-'));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto url = URL::parse(text);
    if (!url) return 0;
    auto command = AppURLCommand::parse(*url);
    if (!command) return 0;
    if (auto* open = std::get_if<AppURLCommand::Open>(&command->value)) checkLinks(open->urls);
    if (auto* pick = std::get_if<AppURLCommand::Pick>(&command->value)) checkLinks(pick->urls);
    (void)std::hash<AppURLCommand>{}(*command);
    return 0;
}
