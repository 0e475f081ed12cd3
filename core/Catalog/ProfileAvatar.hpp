#pragma once

#include "Support/Hash.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qg {

// The badge that tells two targets of one browser apart: a letter on a coloured
// disc, or the profile's own picture. Colours are ARGB with alpha in the top byte.
struct ProfileAvatar {
    std::string initial;
    std::uint32_t fill = 0;
    std::uint32_t text = 0;
    std::optional<std::string> imagePath;

    ProfileAvatar() = default;
    ProfileAvatar(std::string initial, std::uint32_t fill, std::uint32_t text,
                  std::optional<std::string> imagePath = std::nullopt)
        : initial(std::move(initial)), fill(fill), text(text), imagePath(std::move(imagePath)) {}

    bool operator==(const ProfileAvatar&) const = default;

    static constexpr std::uint32_t white = 0xFFFFFFFF;
};

// The stateless operations that give badges their letters and colours.
namespace ProfileAvatars {
inline constexpr std::uint32_t white = ProfileAvatar::white;
// The first letter or digit (a whole user-perceived character) of the name, with its
// full upper-case mapping; "?" when there is none.
std::string initial(std::string_view name);
// The palette colour at index FNV-1a(name's UTF-8 bytes) modulo 10.
std::uint32_t stableColor(std::string_view name);
// The colour of a Firefox container colour name (compared lower-cased); nothing when unknown.
std::optional<std::uint32_t> firefoxColor(std::string_view name);
// A colour number read from a Chromium file: the low 32 bits of its integer value
// (a fraction dropped toward zero); nothing, booleans, texts and the rest give nothing.
std::optional<std::uint32_t> argb(const nlohmann::json* value);
}  // namespace ProfileAvatars

}  // namespace qg

template <>
struct std::hash<qg::ProfileAvatar> {
    size_t operator()(const qg::ProfileAvatar& a) const noexcept {
        size_t seed = 0;
        qg::hashCombineValue(seed, a.initial);
        qg::hashCombineValue(seed, a.fill);
        qg::hashCombineValue(seed, a.text);
        qg::hashCombineValue(seed, a.imagePath);
        return seed;
    }
};
