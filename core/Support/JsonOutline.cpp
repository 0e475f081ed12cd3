#include "Support/JsonOutline.hpp"

#include <algorithm>
#include <vector>

namespace qg::Json {

void Outline::walk(std::string_view text) {
    // Per open container: whether it is an object, and the element count of a list.
    struct Frame {
        bool object;
        size_t elements;
    };
    std::vector<Frame> stack;
    std::string_view lastString;  // the latest string: a member name once ':' follows
    std::string_view key;
    size_t line = 1;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '\n': ++line; break;
        case '"': {
            const size_t start = i + 1;
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\') ++i;
            lastString = text.substr(start, std::min(i, text.size()) - start);
            break;
        }
        case ':': key = lastString; break;
        case ',':
            if (!stack.empty() && !stack.back().object) ++stack.back().elements;
            key = {};
            break;
        case '{':
        case '[': {
            Opening opening;
            opening.object = c == '{';
            opening.line = line;
            if (!stack.empty() && stack.back().object)
                opening.key = key;
            else if (!stack.empty())
                opening.index = stack.back().elements;
            stack.push_back({opening.object, 0});
            key = {};
            if (!open(opening)) return;
            break;
        }
        case '}':
        case ']':
            if (stack.empty()) return;
            stack.pop_back();
            close();
            break;
        default: break;
        }
    }
}

Place placeOf(std::string_view text, size_t offset) {
    const std::string_view before = text.substr(0, std::min(offset, text.size()));
    Place place;
    place.line = 1 + size_t(std::count(before.begin(), before.end(), '\n'));
    const size_t lineStart = before.rfind('\n');
    place.column = 1 + before.size() - (lineStart == std::string_view::npos ? 0 : lineStart + 1);
    return place;
}

}  // namespace qg::Json
