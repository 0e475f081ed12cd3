#pragma once

#include "Model/URL.hpp"

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// Takes the real address out of the redirector links that mail protection,
// search engines, social networks and chat services hand out. Offline and pure.
namespace RedirectUnwrapper {

using HostTest = std::function<bool(std::string_view host)>;  // given the host lowercased
using PathTest = std::function<bool(std::string_view path)>;  // given the percent-decoded path
using Decode = std::function<std::optional<std::string>(std::string_view value)>;

struct Wrapper {
    std::string name;  // shown in trace lines
    HostTest host;
    PathTest path;                    // empty: any path
    std::vector<std::string> params;  // query items that may hold the target, in the order tried
    Decode decode;                    // empty: the value is used as it is
};

// At most this many wrappers are removed from one link in one call.
inline constexpr int maxDepth = 5;

// The host is the domain or any subdomain of it.
HostTest on(std::string domain);
// The host is one of these names, as whole text.
HostTest exactly(std::initializer_list<std::string> hosts);

// The table, in the order it is tried.
const std::vector<Wrapper>& wrappers();

struct Unwrapped {
    URL url;
    std::vector<std::string> steps;  // names of the wrappers removed, outermost first
};
struct Step {
    URL url;
    std::string wrapper;
};

Unwrapped unwrap(const URL& url);
std::optional<Step> unwrapOnce(const URL& url);
// A query value read as an http(s) address with a host; also tries the value
// decoded once more, for addresses that were encoded twice.
std::optional<URL> httpURL(std::string_view value);
// The search engine's redirector hosts: "google" (or "www.google") followed by one
// of the search engine's own country endings.
bool isGoogle(std::string_view host);
// The "a1" + URL-safe base64 form of the Bing redirector's target.
std::optional<std::string> decodeBing(std::string_view value);

}  // namespace RedirectUnwrapper
}  // namespace qg
