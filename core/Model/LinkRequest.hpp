#pragma once

#include "Model/URL.hpp"
#include "Support/Time.hpp"

#include <optional>
#include <string>

namespace qg {

// One link as it entered the system.
struct LinkRequest {
    URL url;
    std::optional<std::string> sourceApp;     // bundle identifier (desktop-entry id on Linux)
    std::optional<std::string> sourceWindow;  // title of the source's front window
    Timestamp receivedAt;
    // The kept hand-off the link came with and its place in it ("ID#N"), when it came
    // with one: a link whose opening was noted is not routed again when the hand-off is.
    std::optional<std::string> launch;
    // How the source application was found, for the trace ("its process"); empty: not said.
    std::string sourceClue = {};
    // The link may be open already (its kept hand-off came back after a stop, and whether
    // a browser got it is not known): it is asked about, never opened on its own, and its
    // log entry says so from the start.
    bool mayBeOpen = false;
};

}  // namespace qg
