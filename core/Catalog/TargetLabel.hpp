#pragma once

#include "Catalog/BrowserCatalog.hpp"
#include "Model/BrowserTarget.hpp"

#include <string>

namespace qg {

// How a browser target is named to the user: "Firefox — Work · Banking (private)".
namespace TargetLabel {

// The catalog's browser, profile and container names, each falling back to its identifier.
std::string text(const BrowserTarget& target, const BrowserCatalog& catalog);

}  // namespace TargetLabel
}  // namespace qg
