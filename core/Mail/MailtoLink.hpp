#pragma once

#include "Model/URL.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// A mailto link read into its recipients, subject and body. Recipients are trimmed
// and percent-decoded, otherwise as written (not validated, not lower-cased).
struct MailtoLink {
    std::vector<std::string> to;  // those before "?" first, then every "to" field's
    std::vector<std::string> cc;
    std::vector<std::string> bcc;
    std::optional<std::string> subject;  // the last "subject" field
    std::optional<std::string> body;     // the last "body" field

    // Nothing when the URL's scheme is not "mailto" (in any letter case). Header names
    // are matched case-insensitively, values percent-decoded ("+" stays a plus sign);
    // a part that is no valid escape or UTF-8 stays as written; other headers are ignored.
    static std::optional<MailtoLink> parse(const URL& url);
    // The same for link text, which may hold what URL does not take (a "%" that starts no escape).
    static std::optional<MailtoLink> parse(std::string_view text);
    // The text split at ",", each piece trimmed of blanks and tabs, empty pieces dropped.
    static std::vector<std::string> addresses(std::string_view text);

    // The lower-cased text after the last "@" of the first recipient (to, cc, bcc);
    // nothing without a recipient, an "@" or text after it.
    std::optional<std::string> recipientDomain() const;
    // Every recipient, to then cc then bcc, joined with ", ".
    std::string addressText() const;
    // The Gmail compose page for this message, written as `account`.
    URL gmailCompose(const std::string& account) const;

    bool operator==(const MailtoLink&) const = default;
};

}  // namespace qg
