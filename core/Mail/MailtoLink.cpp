/*
 * Reads mailto links into recipient lists, subject and body, and turns the result into a Gmail
 * compose URL. The URL overload of `parse` only checks the scheme and hands the text to the other
 * one, which splits at the raw "?", "&" and "=" before it decodes each part. Recipient text then
 * goes through `addresses`, so a list is trimmed the same way wherever it stood. The const methods
 * work on the filled struct alone.
 */
#include "Mail/MailtoLink.hpp"

#include "Support/Unicode.hpp"

namespace qg {

namespace {

constexpr std::string_view composeBase = "https://mail.google.com/mail/";

// One bad escape leaves the whole part undecoded: "50%25" becomes "50%", but "50%25 or 5%" stays
// exactly as written.
std::string decoded(std::string_view text) {
    auto strict = Percent::decodeStrict(text);
    return strict ? *strict : std::string(text);
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += separator;
        out += item;
    }
    return out;
}

}  // namespace

std::vector<std::string> MailtoLink::addresses(std::string_view text) {
    std::vector<std::string> out;
    size_t start = 0;
    // The bound is `<=` because `start` ends one past the text: for "a@x,b@y" it goes 0, 4, 8 and
    // the loop stops at 8 > 7.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        std::string_view piece = text.substr(start, comma - start);
        while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t')) piece.remove_prefix(1);
        while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t')) piece.remove_suffix(1);
        if (!piece.empty()) out.emplace_back(piece);
        start = comma + 1;
    }
    return out;
}

std::optional<MailtoLink> MailtoLink::parse(const URL& url) {
    auto scheme = url.scheme();
    if (!scheme || Unicode::asciiLower(*scheme) != "mailto") return std::nullopt;
    return parse(url.absoluteString());
}

std::optional<MailtoLink> MailtoLink::parse(std::string_view text) {
    if (text.size() < 7 || Unicode::asciiLower(text.substr(0, 7)) != "mailto:") return std::nullopt;
    std::string_view rest = text.substr(7);

    MailtoLink link;
    size_t question = rest.find('?');
    // Decoding comes before the split, so an escaped comma separates too: "a@x%2Cb@y" gives two
    // recipients. Without a "?" the count is npos and takes in all the text.
    link.to = addresses(decoded(rest.substr(0, question)));
    if (question == std::string_view::npos) return link;

    std::string_view headers = rest.substr(question + 1);
    size_t start = 0;
    while (start <= headers.size()) {
        size_t amp = headers.find('&', start);
        if (amp == std::string_view::npos) amp = headers.size();
        std::string_view piece = headers.substr(start, amp - start);
        // Moved on before the `continue` below, or an empty piece as in "a=1&&b=2" would loop
        // forever.
        start = amp + 1;
        if (piece.empty()) continue;
        size_t eq = piece.find('=');
        const std::string name = Unicode::asciiLower(piece.substr(0, eq));
        // The test for npos matters: npos + 1 wraps to 0, and a bare "subject" would get its own
        // name as its value instead of an empty one.
        const std::string value = eq == std::string_view::npos ? std::string() : decoded(piece.substr(eq + 1));
        if (name == "to" || name == "cc" || name == "bcc") {
            auto& list = name == "to" ? link.to : name == "cc" ? link.cc : link.bcc;
            for (auto& address : addresses(value)) list.push_back(std::move(address));
        } else if (name == "subject") {
            link.subject = value;
        } else if (name == "body") {
            link.body = value;
        }
    }
    return link;
}

std::optional<std::string> MailtoLink::recipientDomain() const {
    const std::string* first = !to.empty()    ? &to.front()
                               : !cc.empty()  ? &cc.front()
                               : !bcc.empty() ? &bcc.front()
                                              : nullptr;
    if (!first) return std::nullopt;
    // "Name <address>": the domain is the address's.
    std::string_view address = *first;
    if (auto open = address.rfind('<'); open != std::string_view::npos && address.ends_with('>'))
        address = address.substr(open + 1, address.size() - open - 2);
    size_t at = address.rfind('@');
    if (at == std::string_view::npos) return std::nullopt;
    std::string domain = Unicode::lower(address.substr(at + 1));
    if (domain.empty()) return std::nullopt;
    return domain;
}

std::string MailtoLink::addressText() const {
    std::vector<std::string> all = to;
    all.insert(all.end(), cc.begin(), cc.end());
    all.insert(all.end(), bcc.begin(), bcc.end());
    return joined(all, ", ");
}

URL MailtoLink::gmailCompose(const std::string& account) const {
    std::vector<QueryItem> items{{"authuser", account}, {"view", "cm"}, {"fs", "1"}, {"tf", "1"}};
    if (!to.empty()) items.push_back({"to", joined(to, ",")});
    if (!cc.empty()) items.push_back({"cc", joined(cc, ",")});
    if (!bcc.empty()) items.push_back({"bcc", joined(bcc, ",")});
    // Tested for presence, not for content: a link with "subject=" sends an empty "su", one
    // without the field sends none.
    if (subject) items.push_back({"su", *subject});
    if (body) items.push_back({"body", *body});
    // The base is fixed and the items are encoded ("&", "=", "#", "%", "+", blanks and
    // characters beyond ASCII), so the address always parses.
    return URL::parse(composeBase)->withQueryItems(items);
}

}  // namespace qg
