#include "app/Platform/DesktopDefaults.hpp"

#include <gio/gio.h>

namespace qg::DesktopDefaults {

std::optional<std::string> forType(const std::string& mimeType) {
    GAppInfo* app = g_app_info_get_default_for_type(mimeType.c_str(), FALSE);
    if (!app) return std::nullopt;
    std::optional<std::string> id;
    if (const char* text = g_app_info_get_id(app); text && *text) id = text;
    g_object_unref(app);
    return id;
}

}  // namespace qg::DesktopDefaults
