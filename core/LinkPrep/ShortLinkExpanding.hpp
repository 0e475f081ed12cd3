#pragma once

#include "LinkPrep/ShortLinkExpansion.hpp"

#include <memory>

namespace qg {

// Finds where a short link leads. Implementations bound their own time and never
// throw: whatever goes wrong is reported in the expansion's `failure`. May be
// called from several threads at once.
class ShortLinkExpanding {
  public:
    virtual ~ShortLinkExpanding() = default;
    virtual ShortLinkExpansion expand(const URL& url) const = 0;
};

using ShortLinkExpanderPtr = std::shared_ptr<const ShortLinkExpanding>;

}  // namespace qg
