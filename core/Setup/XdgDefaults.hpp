#pragma once

#include "Catalog/DefaultApps.hpp"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qg {

// A registration with the desktop that failed; what() is the helper's own error text.
class IntegrationError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// How one run of a desktop helper (xdg-settings, xdg-mime) ended.
struct HelperResult {
    bool started = true;
    int exitCode = 0;
    std::string output;
    std::string error;  // its error output, or why it did not start or finish
};

// Runs a helper from its argument vector (no shell) under a time limit.
using HelperRunner = std::function<HelperResult(const std::vector<std::string>& arguments)>;

// The default web browser and the default mail application of a freedesktop
// desktop: read from the link types' handlers, set through xdg-settings, with
// xdg-mime for the link types that xdg-settings left to another program.
namespace XdgDefaults {

enum class Role { browser, mail };

// Whether `desktopID` handles every link type of the role ("http" and "https" for the
// browser, "mailto" for mail). A lookup that finds no handler answers no.
bool isDefault(Role role, const std::string& desktopID, const DefaultAppLookup& lookup);

// A lookup through "xdg-mime query default TYPE"; a helper that fails or cannot run
// finds nothing.
DefaultAppLookup queryThrough(HelperRunner run);

// Makes `desktopID` the role's default: xdg-settings first; then each link type that
// still names another program ("http" before "https" for the browser, "mailto" for
// mail) is given to it with xdg-mime. Throws IntegrationError with the helper's text
// at the first helper that fails; the later steps are not tried.
void makeDefault(Role role, const std::string& desktopID, const HelperRunner& run);

}  // namespace XdgDefaults
}  // namespace qg
