#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the Mac's programs are on this desktop: the ids of their desktop entries, which
// name a program here wherever a Mac file names it by its bundle identifier (the
// program a link came from, the program a rule opens).
namespace qg::LinuxCounterparts {

// A program as this desktop knows it: its name and the ids of its desktop entries (the
// native package first, then Flatpak and Snap); no ids when it has no Linux version.
struct Counterpart {
    std::string name;
    std::vector<std::string> desktopIDs;

    bool operator==(const Counterpart&) const = default;
};

// A well-known program that is neither a browser nor the application of an app link.
struct Program {
    std::vector<std::string> bundleIDs;
    Counterpart counterpart;
};

// Those programs; built once, never changed.
const std::vector<Program>& programs();

// The program a bundle identifier names, letter case ignored: a browser through the
// known-browser tables (every desktop entry of the same browser), the application of
// an app link through the app-link table, any other well-known program through
// `programs()`. None for an identifier that none of them knows.
std::optional<Counterpart> of(std::string_view bundleID);

}  // namespace qg::LinuxCounterparts
