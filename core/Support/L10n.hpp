#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qg {

// User-visible texts, looked up by their English wording (which is also the
// fallback) in the "quillgate" gettext domain.
namespace L10n {

using Arg = std::variant<std::string, long long, double>;

inline constexpr const char* domain = "quillgate";

std::string tr(std::string_view key);
// Looks the key up, then fills the printf-style placeholders: "%@" (text), "%lld",
// "%ld", "%d" (integers, grouped as plain digits), "%f" / "%.Nf" (the locale's
// decimal separator), "%%", and positional forms such as "%1$@".
std::string tr(std::string_view key, const std::vector<Arg>& args);
// The same formatting without a lookup.
std::string format(std::string_view format, const std::vector<Arg>& args);

}  // namespace L10n
}  // namespace qg
