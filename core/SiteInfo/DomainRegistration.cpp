/*
 * Turns the JSON text of an RDAP domain answer into a DomainRegistration and fills the gaps of one
 * record from another. parse first refuses a body as a whole; past those checks, a member of an
 * unexpected shape is passed over. It flattens the tree of entities once, then searches that list
 * for the registrar and for the registrant, reading their names through the jCard helpers and the
 * holder's through published, which drops redaction notices. The helpers hand out pointers into
 * the parsed document, so these hold only while it lives.
 */
#include "SiteInfo/DomainRegistration.hpp"

#include "Model/URL.hpp"
#include "SiteInfo/SiteInfoError.hpp"
#include "Support/Json.hpp"
#include "Support/UnicodeText.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace qg {

namespace {

using json = nlohmann::json;

// Anything that is no object answers like an object without the member, so callers can pass on
// values whose type they have not checked.
const json* member(const json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> text(const json& object, const char* name) {
    const json* value = member(object, name);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// An array all of whose elements pass `test`; nothing (absent) otherwise.
template <class Test>
const json* listOf(const json& object, const char* name, Test test) {
    // One element of the wrong type discards the whole list, while an empty array passes and comes
    // back as a list without elements.
    const json* value = member(object, name);
    if (!value || !value->is_array() || !std::all_of(value->begin(), value->end(), test)) return nullptr;
    return value;
}

const json* objects(const json& object, const char* name) {
    return listOf(object, name, [](const json& v) { return v.is_object(); });
}

std::vector<std::string> texts(const json& object, const char* name) {
    std::vector<std::string> result;
    if (const json* list = listOf(object, name, [](const json& v) { return v.is_string(); }))
        for (const auto& item : *list) result.push_back(UnicodeText::lowercased(item.get<std::string>()));
    return result;
}

std::string_view trimmedBlanks(std::string_view text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// "2020-01-02T03:04:05.123Z" and the like; the fractional seconds are dropped.
std::optional<Timestamp> eventDate(const std::string& date) {
    std::string whole;
    for (size_t i = 0; i < date.size(); ++i) {
        // A dot starts a fraction only before a digit: "03:04:05.123Z" becomes "03:04:05Z". The
        // inner loop stops on the last digit, and the outer loop steps past it.
        if (date[i] == '.' && i + 1 < date.size() && std::isdigit(static_cast<unsigned char>(date[i + 1]))) {
            while (i + 1 < date.size() && std::isdigit(static_cast<unsigned char>(date[i + 1]))) ++i;
            continue;
        }
        whole.push_back(date[i]);
    }
    return Time::parseISO8601(whole);
}

// Depth first, each entity before those nested in it, so a search for the first match prefers an
// outer entity to its own children. The recursion is bounded by the nesting check in parse.
void flatten(const json& owner, std::vector<const json*>& out) {
    if (const json* entities = objects(owner, "entities")) {
        for (const auto& entity : *entities) {
            out.push_back(&entity);
            flatten(entity, out);
        }
    }
}

bool hasRole(const json& entity, const std::string& role) {
    auto roles = texts(entity, "roles");
    return std::find(roles.begin(), roles.end(), role) != roles.end();
}

// The properties of the entity's jCard, each [name, parameters, type, value, ...].
std::vector<const json*> vcardFields(const json& entity) {
    std::vector<const json*> fields;
    const json* card = member(entity, "vcardArray");
    if (!card || !card->is_array() || card->size() < 2) return fields;
    // The properties are the second element of the card; the first is not looked at.
    const json& properties = (*card)[1];
    if (!properties.is_array() ||
        !std::all_of(properties.begin(), properties.end(), [](const json& p) { return p.is_array(); }))
        return fields;
    // Shorter properties are left out here, which is what lets named, vcard and country index
    // elements 0 to 3 without a check.
    for (const auto& property : properties)
        if (property.size() >= 4) fields.push_back(&property);
    return fields;
}

bool named(const json& property, const char* name) { return property[0].is_string() && property[0] == name; }

// The first property of that name with a usable value wins. A blank string ends the search with
// nothing, whereas an array without a non-empty string, or with an element of another type, lets
// it go on. From ["", "Example"] the result is "Example".
std::optional<std::string> vcard(const std::vector<const json*>& fields, const char* name) {
    for (const json* property : fields) {
        if (!named(*property, name)) continue;
        const json& value = (*property)[3];
        if (value.is_string()) {
            const auto& text = value.get_ref<const std::string&>();
            if (trimmedBlanks(text).empty()) return std::nullopt;
            return text;
        }
        if (value.is_array() && std::all_of(value.begin(), value.end(), [](const json& v) { return v.is_string(); }))
            for (const auto& item : value)
                if (!item.get_ref<const std::string&>().empty()) return item.get<std::string>();
    }
    return std::nullopt;
}

// For each address the "cc" parameter comes first: "de" gives "DE". Without a two-character code,
// the seventh component of the address is taken as the country's name, unless published rejects
// it; then the next address is tried.
std::optional<std::string> country(const std::vector<const json*>& fields) {
    for (const json* property : fields) {
        if (!named(*property, "adr")) continue;
        if (auto cc = text((*property)[1], "cc"); cc && cc->size() == 2) {
            std::string upper = *cc;
            for (auto& c : upper)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            return upper;
        }
        const json& value = (*property)[3];
        if (value.is_array() && value.size() >= 7 &&
            std::all_of(value.begin(), value.end(), [](const json& v) { return v.is_string(); }))
            if (auto name = DomainRegistration::published(value[6].get<std::string>())) return name;
    }
    return std::nullopt;
}

}  // namespace

// A marker counts wherever it stands in the text: "REDACTED FOR PRIVACY" is lowercased, contains
// "redacted" and gives nothing. Other text keeps its capitals and loses only the blanks around it.
std::optional<std::string> DomainRegistration::published(std::string_view text) {
    auto trimmed = trimmedBlanks(text);
    if (trimmed.empty()) return std::nullopt;
    const std::string lowered = UnicodeText::lowercased(trimmed);
    static constexpr std::array markers = {"redacted", "privacy",    "data protected",   "not disclosed",
                                           "withheld", "non-public", "statutory masking"};
    for (const char* marker : markers)
        if (lowered.find(marker) != std::string::npos) return std::nullopt;
    return std::string(trimmed);
}

DomainRegistration DomainRegistration::parse(std::string_view body) {
    // Measured on the raw text, before a document is built from it.
    if (Json::nesting(body, maxNesting) > maxNesting) throw SiteInfoError::invalidResponse();
    // With exceptions switched off, a syntax error yields a discarded value, which the next line
    // turns into the same error as a wrong type.
    json answer = json::parse(body, nullptr, false);
    if (answer.is_discarded() || !answer.is_object()) throw SiteInfoError::invalidResponse();
    auto objectClass = text(answer, "objectClassName");
    if (!objectClass || UnicodeText::lowercased(*objectClass) != "domain") throw SiteInfoError::invalidResponse();

    DomainRegistration record;
    record.domain = UnicodeText::lowercased(text(answer, "ldhName").value_or(""));
    if (const json* events = objects(answer, "events")) {
        for (const auto& event : *events) {
            auto action = text(event, "eventAction");
            auto date = text(event, "eventDate");
            if (!action || !date) continue;
            auto when = eventDate(*date);
            // A date that cannot be read skips its event and leaves an earlier value in place; of
            // several readable events with the same action, the last one counts.
            if (!when) continue;
            auto lowered = UnicodeText::lowercased(*action);
            if (lowered == "registration")
                record.registered = when;
            else if (lowered == "expiration")
                record.expires = when;
            else if (lowered == "last changed")
                record.lastChanged = when;
        }
    }
    record.status = texts(answer, "status");

    std::vector<const json*> entities;
    flatten(answer, entities);
    for (const json* entity : entities) {
        // Only the first registrar counts, even when its card holds no name: the loop ends after
        // it either way.
        if (!hasRole(*entity, "registrar")) continue;
        auto fields = vcardFields(*entity);
        record.registrar = vcard(fields, "fn");
        if (!record.registrar) record.registrar = vcard(fields, "org");
        break;
    }
    bool registrantFound = false;
    for (const json* entity : entities) {
        if (!hasRole(*entity, "registrant")) continue;
        auto fields = vcardFields(*entity);
        // Each name passes through published on its own, so a redacted organization still lets a
        // published "fn" name the holder.
        if (auto org = vcard(fields, "org")) record.registrantOrganization = published(*org);
        if (!record.registrantOrganization)
            if (auto fn = vcard(fields, "fn")) record.registrantOrganization = published(*fn);
        record.registrantCountry = country(fields);
        // Hidden means here that a registrant is listed but no name of it is published; a known
        // country does not change that.
        record.registrantHidden = !record.registrantOrganization;
        registrantFound = true;
        break;
    }
    // The answer's list of redactions is consulted only when no registrant entity was found. A
    // description such as "Registrant Name" then marks the holder as hidden, which tells it from
    // an answer that says nothing about a holder.
    if (!registrantFound) {
        if (const json* redacted = objects(answer, "redacted")) {
            for (const auto& item : *redacted) {
                const json* name = member(item, "name");
                auto description = name ? text(*name, "description") : std::nullopt;
                if (description && UnicodeText::lowercased(*description).find("registrant") != std::string::npos) {
                    record.registrantHidden = true;
                    break;
                }
            }
        }
    }
    if (const json* links = objects(answer, "links")) {
        for (const auto& link : *links) {
            auto rel = text(link, "rel");
            auto type = text(link, "type");
            auto href = text(link, "href");
            // The type only has to contain "rdap", as "application/rdap+json" does. When several
            // links qualify, the last one is kept.
            if (!rel || *rel != "related" || !type || type->find("rdap") == std::string::npos || !href) continue;
            auto url = URL::parse(*href);
            if (url && url->scheme() == "https" && url->host() && !url->host()->empty()) record.registrarRecord = *href;
        }
    }
    return record;
}

void DomainRegistration::merge(const DomainRegistration& other) {
    // Values already present win over those of the other record. A holder gained here also clears
    // the hidden mark, to keep the two fields consistent.
    if (!registrantOrganization && other.registrantOrganization) {
        registrantOrganization = other.registrantOrganization;
        registrantHidden = false;
    }
    if (!registrantCountry) registrantCountry = other.registrantCountry;
    // Runs after the holder was merged, so the mark is taken over only when neither record names
    // one. The remaining lines fill gaps; domain, status, lastChanged and registrarRecord stay as
    // they were.
    if (!registrantOrganization && !other.registrantOrganization && other.registrantHidden) registrantHidden = true;
    if (!registrar) registrar = other.registrar;
    if (!registered) registered = other.registered;
    if (!expires) expires = other.expires;
}

}  // namespace qg
