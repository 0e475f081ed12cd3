#pragma once

#include "Catalog/CatalogBrowser.hpp"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

// Which profiles of a browser are running, for what the picker says of the frontmost one.
namespace qg::RunningProfiles {

// The process a Firefox profile folder's "lock" link names as the browser running on it
// ("127.0.0.1:+1234"); nothing without one. The link outlives a browser that was killed.
std::optional<pid_t> lockHolder(const std::filesystem::path& profile);

// The ids of the profiles of `browser` that run, `front` being a process of it: for the
// Firefox family, whose processes run one profile each, those whose lock a process of this
// user running `front`'s program holds; for the Chromium family, whose one process runs all
// the profiles it has loaded, those in whose folders `front` holds files open. Nothing where
// that cannot be told: another family, `front`'s program or open files unreadable, or no
// profile found running (a browser that keeps its lock elsewhere, `front` not the main
// process); then every profile counts as running.
std::optional<std::set<std::string>> of(const CatalogBrowser& browser, pid_t front);

}  // namespace qg::RunningProfiles
