#pragma once

#include <optional>
#include <string>

namespace qg::AppIdentity {

// This application's identifier: the system log's ident, the launcher panel's
// source, and what a link sent by this application carries as its source.
inline constexpr const char* bundleID = "com.k7w.quillgate";
// Our share program's identifier; senders whose identifier begins with it may name a source.
inline constexpr const char* shareBundleID = "com.k7w.quillgate.share";
// The desktop entries of our own programs.
inline constexpr const char* desktopID = "quillgate";
inline constexpr const char* shareDesktopID = "quillgate-share";
// What links opened by `quillgate action ...` carry as their source. Logs and rules
// written before it was named so carry the earlier identifier, read as this one.
inline constexpr const char* actionSource = "quillgate-action";
inline constexpr const char* earlierActionSource = "com.apple.shortcuts";

// Senders are known by their desktop-entry ids; our own entries stand for our own identifiers.
inline std::string fromDesktopID(const std::string& id) {
    if (id == desktopID) return bundleID;
    if (id == shareDesktopID || id.rfind(std::string(shareDesktopID) + "-", 0) == 0) return shareBundleID;
    return id;
}

// The desktop entry an identifier stands for, where its name and icon are found: our own
// identifiers stand for our own entries (the actions' source for itself), any other
// identifier is an entry's id.
inline std::string toDesktopID(const std::string& bundleID) {
    if (bundleID == AppIdentity::bundleID) return desktopID;
    if (bundleID == shareBundleID) return shareDesktopID;
    if (bundleID == earlierActionSource) return actionSource;
    return bundleID;
}

// A source as rules compare it: in lower case, our own programs by their desktop ids,
// so a rule matches whether it names one by the desktop id people type
// ("quillgate-share") or by the identifier links are logged with.
inline std::string comparedSource(const std::string& lowercased) { return toDesktopID(lowercased); }

}  // namespace qg::AppIdentity
