#include "OpenTabs/FrontPage.hpp"

namespace qg::CDP {

using nlohmann::json;

namespace {

std::string textOr(const json& object, const char* key) {
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

std::optional<Target> frontPage(std::string_view listDocument) {
    const json list = json::parse(listDocument, nullptr, false);
    if (!list.is_array()) return std::nullopt;
    for (const auto& entry : list) {
        if (!entry.is_object() || textOr(entry, "type") != "page") continue;
        Target target;
        target.targetId = textOr(entry, "id");
        target.type = "page";
        target.title = textOr(entry, "title");
        target.url = textOr(entry, "url");
        if (target.targetId.empty() || target.url.starts_with("devtools://")) continue;
        return target;
    }
    return std::nullopt;
}

std::optional<Target> frontPage(const Endpoint& endpoint, std::chrono::milliseconds limit) {
    return frontPage(readDocument(endpoint, "/json/list", maxPageList, deadlineAfter(limit)));
}

}  // namespace qg::CDP
