#pragma once

// A test executable that includes this runs in Europe/Berlin, whose
// daylight-saving changes calendar tests need; set before anything asks ICU for
// the default zone.

#include <cstdlib>
#include <ctime>

namespace qgtest {

inline const bool berlinTimeZone = [] {
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    return true;
}();

}  // namespace qgtest
