#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace qg {

// The names an enumeration's values have in files, logs and command URLs, in one
// table, so that writing and reading a value cannot disagree. List every value; the
// first name stands for a value that is not listed.
template <class E, size_t N>
struct EnumText {
    std::array<std::pair<E, std::string_view>, N> names;

    constexpr std::string_view text(E value) const {
        for (const auto& [v, name] : names)
            if (v == value) return name;
        return names[0].second;
    }
    // Exact, case-sensitive match.
    constexpr std::optional<E> fromText(std::string_view name) const {
        for (const auto& [v, n] : names)
            if (n == name) return v;
        return std::nullopt;
    }
    // Every value, in the table's order.
    constexpr std::array<E, N> all() const {
        std::array<E, N> values{};
        for (size_t i = 0; i < N; ++i) values[i] = names[i].first;
        return values;
    }
};

// enumText<Kind>({{Kind::a, "a"}, {Kind::b, "b"}})
template <class E, size_t N>
constexpr EnumText<E, N> enumText(const std::pair<E, std::string_view> (&names)[N]) {
    EnumText<E, N> table{};
    for (size_t i = 0; i < N; ++i) table.names[i] = names[i];
    return table;
}

}  // namespace qg
