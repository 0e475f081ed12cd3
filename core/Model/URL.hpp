#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// One item of a URL query: "name=value", or "name" alone (no value).
struct QueryItem {
    std::string name;
    std::optional<std::string> value;
    bool operator==(const QueryItem&) const = default;
};

// The parts of a URL in their written (percent-encoded) form. Building a URL
// from parts and reading parts back never re-encodes or normalises anything.
struct URLParts {
    std::optional<std::string> scheme;    // without ":"
    bool hasAuthority = false;            // "//" present
    std::optional<std::string> user;      // encoded
    std::optional<std::string> password;  // encoded
    std::string host;                     // as written; IPv6 literals keep their brackets
    std::optional<int> port;
    std::string path;                     // encoded
    std::optional<std::string> query;     // encoded, without "?"
    std::optional<std::string> fragment;  // encoded, without "#"

    // Reassembles the text: scheme ":" ["//" [user[":"password]"@"] host [":" port]] path ["?" query] ["#" fragment].
    std::string text() const;
    bool operator==(const URLParts&) const = default;
};

// Our own small URL value. It keeps the text it was made from (absoluteString)
// and answers the parts the routing code needs. Hosts are kept as written: no
// lower-casing, no IDNA, no WHATWG normalisation.
class URL {
  public:
    // Parses absolute or relative URL text. Fails on empty text, on white space or
    // control characters, on a malformed scheme, port or percent escape.
    static std::optional<URL> parse(std::string_view text);
    // Reads text as browsers do where it is still a link: white space and control
    // characters at either end are dropped, tabs and line ends inside are dropped, and
    // after the scheme and host a blank or control character becomes its escape ("%20")
    // and a "%" that starts no escape becomes "%25", so the link decodes to what was
    // written. Text that parses is taken as it is. Fails where the scheme, host or port
    // cannot be read, and on text that is empty once trimmed.
    static std::optional<URL> parseLenient(std::string_view text);
    // Text that does not parse, kept as written so that it can be logged and shown: no
    // scheme and no host, the whole text as its path. Nothing routes such a value.
    static URL unreadable(std::string_view text);
    static std::optional<URL> fromParts(const URLParts& parts);
    // The host of an http or https link in the plain form browsers keep in their history
    // (letters, digits, "." and "-" up to the first "/", "?" or "#", and no blank, control
    // character or stray "%" anywhere), found without parsing the rest: exactly what
    // `parse(text)->host()` gives. Nothing for any other text, which needs the whole parse.
    static std::optional<std::string_view> plainWebHost(std::string_view text);

    const std::string& absoluteString() const { return text_; }
    const URLParts& parts() const { return parts_; }

    std::optional<std::string> scheme() const { return parts_.scheme; }
    // Host percent-decoded, without IPv6 brackets; absent when the URL has no authority.
    std::optional<std::string> host() const;
    // Host exactly as written in the text (percent escapes and brackets kept).
    std::optional<std::string> rawHost() const;
    std::optional<int> port() const { return parts_.port; }
    std::optional<std::string> user() const;
    std::optional<std::string> password() const;
    // Percent-decoded path; a trailing "/" is dropped except for the root path "/".
    std::string path() const;
    // Path as written in the text (percent escapes kept, trailing slashes kept).
    const std::string& rawPath() const { return parts_.path; }
    // Query as written, without "?"; absent when there is no "?".
    std::optional<std::string> query() const { return parts_.query; }
    // Query items percent-decoded; "+" stays "+". Absent when there is no query.
    std::optional<std::vector<QueryItem>> queryItems() const;
    std::optional<std::string> fragment() const;  // decoded
    std::optional<std::string> rawFragment() const { return parts_.fragment; }

    // Changed copies (the written form of the other parts is kept).
    URL withScheme(std::string scheme) const;
    URL withHost(std::string host) const;
    URL withPort(std::optional<int> port) const;
    URL withQuery(std::optional<std::string> encodedQuery) const;
    // Encodes the items with the query-allowed character set ("&", "=", "#", "+" encoded in names and values).
    URL withQueryItems(const std::optional<std::vector<QueryItem>>& items) const;
    URL withFragment(std::optional<std::string> encodedFragment) const;

    bool operator==(const URL& other) const { return text_ == other.text_; }
    bool operator<(const URL& other) const { return text_ < other.text_; }

  private:
    URL(std::string text, URLParts parts) : text_(std::move(text)), parts_(std::move(parts)) {}
    std::string text_;
    URLParts parts_;
};

namespace Percent {
// Resolves "%XX" escapes; a "%" not followed by two hex digits stays as it is.
std::string decode(std::string_view text);
// Resolves every escape strictly: nothing when a "%" is not followed by two hex digits
// or when the decoded bytes are not UTF-8.
std::optional<std::string> decodeStrict(std::string_view text);
// Encodes every byte that is not unreserved (A-Z a-z 0-9 - . _ ~) and not in `keep`.
std::string encode(std::string_view text, std::string_view keep = "");
// Characters allowed unencoded in a query item's name or value.
inline constexpr std::string_view queryItemKeep = "!$'()*,/:;?@";
// Characters allowed unencoded in a path.
inline constexpr std::string_view pathKeep = "!$&'()*+,/:;=@";
}  // namespace Percent

}  // namespace qg

template <>
struct std::hash<qg::URL> {
    size_t operator()(const qg::URL& url) const noexcept { return std::hash<std::string>{}(url.absoluteString()); }
};
