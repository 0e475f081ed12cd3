#pragma once

#include <array>
#include <string>

namespace qg {

// The numbered steps that tell the user how to let QuillGate read what a signal needs,
// and the reassurance below them. The buttons and what "Check Again" does are the
// owner's.
struct PermissionGuide {
    std::array<std::string, 3> steps;
    std::string note;

    // Browser data the account may not read: file permissions, sandboxed installs.
    static PermissionGuide browserData();
    // Window titles, which only an X server tells.
    static PermissionGuide windowTitles();
};

}  // namespace qg
