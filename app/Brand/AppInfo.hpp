#pragma once

#include <string>

namespace qg {

// What the application says about itself: its version and build, the maker's site
// and addresses, and the report service. All of it is set when building (CMake cache
// variables QG_SITE_HOST, QG_SUPPORT_EMAIL, QG_REPORTS_DSN, QG_REPORTS_HOST); the
// build is the git revision of the source, "?" when it was not known.
namespace AppInfo {

std::string version();
std::string build();
// The maker's site host and its pages.
std::string siteHost();
std::string website();
std::string privacy();
std::string terms();
std::string notice();
std::string licenses();
// Where reports by e-mail and questions go.
std::string supportEmail();
// The maker's name with the year, as the About pane shows it.
std::string makerLine();
// The report service's DSN; empty when reports are not sent to a service.
std::string reportsDSN();
// The name of the report service that a failed send names.
std::string reportsHost();

}  // namespace AppInfo
}  // namespace qg
