#pragma once

#include "Model/URL.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace qg {

// Turns typed or pasted text into a web address: full URLs stay as they are, host
// names, IP addresses and bare domains get a scheme ("http" for local and private
// hosts, "https" for the rest), and anything else becomes a web search.
namespace LauncherInput {

// The search template used when the setting is empty; "%s" stands for the encoded words.
inline constexpr std::string_view defaultSearchURL = "https://www.google.com/search?q=%s";

// The launcher's submit: the address of the text, else a search for it.
std::optional<URL> normalize(std::string_view text, std::string_view searchTemplate);
// The address rule shared by the launcher, command URLs and links in text.
std::optional<URL> address(std::string_view text);
// A web search for the words through the template (the default one when it is blank).
std::optional<URL> search(std::string_view words, std::string_view searchTemplate);

// Whether the text begins with a scheme ("x://", or one of the schemes written without "//").
bool hasScheme(std::string_view text);
// The host of a scheme-less address: before any path, query or fragment, after any user
// part, without a port; a bracketed IPv6 address keeps its brackets.
std::string hostPart(std::string_view text);
bool looksLikeHost(std::string_view host);
// Loopback, link-local, private and carrier-grade NAT addresses, and .local/.localhost names.
bool isLocal(std::string_view host);

}  // namespace LauncherInput
}  // namespace qg
