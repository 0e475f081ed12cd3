#include "app/Platform/DesktopDefaults.hpp"

#include "Support/SharedLibrary.hpp"

#include <gio/gio.h>

#include <atomic>
#include <cstdio>

namespace qg::DesktopDefaults {

namespace {

// GIO, loaded with the first question instead of with the program: it brings half a
// dozen libraries whose start-up every launch would otherwise pay before its picker.
struct Functions {
    decltype(&::g_app_info_get_default_for_type) defaultForType;
    decltype(&::g_app_info_get_id) id;
    decltype(&::g_object_unref) unref;
};

void bind(const SharedLibrary& library, Functions& f) {
    library.bind(f.defaultForType, "g_app_info_get_default_for_type");
    library.bind(f.id, "g_app_info_get_id");
    library.bind(f.unref, "g_object_unref");
}

const Functions* gio() {
    // Never destroyed: pool threads may ask after main has returned.
    static auto& library = *new LazyLibrary<Functions>("libgio-2.0.so.0", "The desktop's defaults library", bind);
    std::string error;
    const Functions* functions = library.tryGet(error);
    static std::atomic<bool> told{false};
    if (!functions && !told.exchange(true)) std::fprintf(stderr, "quillgate: %s\n", error.c_str());
    return functions;
}

}  // namespace

std::optional<std::string> forType(const std::string& mimeType) {
    const Functions* f = gio();
    if (!f) return std::nullopt;
    GAppInfo* app = f->defaultForType(mimeType.c_str(), FALSE);
    if (!app) return std::nullopt;
    std::optional<std::string> id;
    if (const char* text = f->id(app); text && *text) id = text;
    f->unref(app);
    return id;
}

}  // namespace qg::DesktopDefaults
