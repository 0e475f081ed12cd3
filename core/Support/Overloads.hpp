#pragma once

#include <type_traits>

namespace qg {

// The handlers of a std::visit, one per alternative or per group of alternatives. Write no
// handler that takes any type (`auto`): then an alternative added to the variant fails to
// compile at every visit that does not handle it yet.
template <class... Handlers>
struct Overloads : Handlers... {
    using Handlers::operator()...;
};
template <class... Handlers>
Overloads(Handlers...) -> Overloads<Handlers...>;

// `[](const OneOf<A, B> auto& v) {...}`: one handler for exactly the alternatives named.
template <class T, class... Alternatives>
concept OneOf = (std::is_same_v<std::remove_cvref_t<T>, Alternatives> || ...);

}  // namespace qg
