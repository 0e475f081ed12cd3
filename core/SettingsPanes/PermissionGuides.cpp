/*
 * Builds two fixed help texts, each with three steps and a closing note. They are translated anew
 * at each call and hold no state.
 */
#include "SettingsPanes/PermissionGuides.hpp"

#include "Support/L10n.hpp"

namespace qg {

PermissionGuide PermissionGuide::browserData() {
    // The step numbers are part of the translated strings, so they must be kept in line with the
    // array order by hand. The array holds exactly three: a missing step would be left as an empty
    // string.
    return {{L10n::tr("1. Open the browser\u2019s data folder and check that your account owns it and may read it "
                      "(its files too)."),
             L10n::tr("2. A browser installed as a Flatpak or Snap keeps its data in ~/.var/app or ~/snap: "
                      "QuillGate reads it there once your account may read that folder."),
             L10n::tr("3. Click Check Again.")},
            L10n::tr("Nothing is written and nothing leaves this computer; cookie values are never read. Until then "
                     "the other sources keep working.")};
}

PermissionGuide PermissionGuide::windowTitles() {
    return {{L10n::tr("1. Log out and choose an X11 session on the login screen (such as \u201CGNOME on Xorg\u201D)."),
             L10n::tr("2. Or, on Wayland, run the applications you click links in under XWayland."),
             L10n::tr("3. Come back here and click Check Again.")},
            L10n::tr("QuillGate only reads the title of the window you clicked in. It does not control your "
                     "computer. Until then links are routed as before.")};
}

}  // namespace qg
