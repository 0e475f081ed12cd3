#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qg {

// Punycode (RFC 3492) and the conversion of host labels between their Unicode and
// ASCII-compatible ("xn--") forms. Only lowercasing is applied: no normalisation,
// no mapping table, no label checks. Nothing means the text cannot be converted.
namespace Punycode {

// Encodes a label's scalars (without the prefix); nothing on overflow.
std::optional<std::string> encode(std::u32string_view scalars);
std::optional<std::string> encode(std::string_view utf8);
// Decodes a Punycode string (without the prefix) to UTF-8 text; nothing on bad input,
// on overflow, and when a decoded code point is basic, a surrogate or beyond U+10FFFF.
std::optional<std::string> decode(std::string_view punycode);

std::optional<std::string> toASCII(std::string_view label);
std::optional<std::string> toUnicode(std::string_view label);
// Converts every label (split at "."; empty labels kept); nothing when any label fails.
std::optional<std::string> hostToASCII(std::string_view host);
std::optional<std::string> hostToUnicode(std::string_view host);
// The forms hosts are compared in, lower-cased, label by label: each label with other
// letters in its ASCII form, and each "xn--" label that decodes to other letters in its
// Unicode form; a label that does not convert stays as written.
std::string asciiForm(std::string_view host);
std::string unicodeForm(std::string_view host);
// The host's other spelling: the ASCII form of a host with other letters, the Unicode
// form of an ASCII one with such "xn--" labels; nothing when it has no other.
std::optional<std::string> otherForm(std::string_view host);
// A host as rules name it and lists show it: its ASCII form, and beside it in
// parentheses its Unicode form where that differs ("xn--e1afmkfd.xn--p1ai (пример.рф)").
// `rest` (a path) follows the ASCII form: "xn--e1afmkfd.xn--p1ai/b (пример.рф)".
std::string bothForms(std::string_view host, std::string_view rest = {});
// A host as people are shown it: in its ASCII form when it has other letters, so a
// look-alike shows what it is; as written when it is ASCII or does not convert.
std::string shownHost(std::string_view host);

}  // namespace Punycode
}  // namespace qg
