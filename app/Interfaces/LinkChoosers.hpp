#pragma once

#include "Model/URL.hpp"

namespace qg {

// The choosers of mailto links and of links of other schemes; the links they take
// never reach the router, and are logged once handed to a program. Each answers
// whether it took the link; the stand-in takes none, and the caller tells that the
// link was not opened.
class LinkChoosers {
  public:
    virtual ~LinkChoosers() = default;
    virtual bool mail(const URL& url) {
        (void)url;
        return false;
    }
    virtual bool scheme(const URL& url) {
        (void)url;
        return false;
    }
};

}  // namespace qg
