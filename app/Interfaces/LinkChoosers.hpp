#pragma once

#include "Model/URL.hpp"

namespace qg {

// The choosers of mailto links and of links of other schemes; the links they take
// never reach the router, and are logged once handed to a program. Each answers
// whether it took the link; when it did not, the caller tells that the link was not
// opened.
class LinkChoosers {
  public:
    virtual ~LinkChoosers() = default;
    virtual bool mail(const URL& url) = 0;
    virtual bool scheme(const URL& url) = 0;
};

}  // namespace qg
