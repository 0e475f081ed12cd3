#pragma once

// Browsers, profiles and catalogs for tests, and a scoped process environment.

#include "Catalog/BrowserCatalog.hpp"
#include "Catalog/BrowserDefinition.hpp"
#include "support/Printers.hpp"

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qgtest {

// A browser started as `program`, with no data folder of its own and no extra arguments.
inline qg::BrowserDefinition definition(std::string id, std::string name, qg::BrowserFamily family,
                                        std::string program) {
    return qg::BrowserDefinition(std::move(id), std::move(name), family, std::move(program), std::nullopt, false, {});
}

// A profile in the folder `path`.
inline qg::BrowserProfile profile(std::string id, std::string name, std::filesystem::path path = {}) {
    qg::BrowserProfile p;
    p.id = std::move(id);
    p.name = std::move(name);
    p.path = std::move(path);
    return p;
}

// A catalog browser of `definition`'s kind with these profiles.
inline qg::CatalogBrowser browser(std::string id, std::string name, qg::BrowserFamily family, std::string program,
                                  std::vector<qg::BrowserProfile> profiles = {}) {
    return qg::CatalogBrowser{definition(std::move(id), std::move(name), family, std::move(program)),
                              std::move(profiles)};
}

// A catalog browser of the desktop's Chromium (/usr/bin/chromium) started with a data
// folder of its own, as its running instances name it.
inline qg::CatalogBrowser chromiumWithDataFolder(std::string id, std::string dataDir) {
    auto b = browser(id, id, qg::BrowserFamily::chromium, "/usr/bin/chromium");
    b.definition.dataDir = std::move(dataDir);
    b.definition.explicitUserDataDir = true;
    return b;
}

// Chromium, Firefox ESR and Surf (a browser of no known family) in /usr/bin, without profiles.
inline qg::BrowserCatalog linuxBrowsers() {
    return qg::BrowserCatalog({
        browser("chromium", "Chromium", qg::BrowserFamily::chromium, "/usr/bin/chromium"),
        browser("firefox-esr", "Firefox ESR", qg::BrowserFamily::firefox, "/usr/bin/firefox-esr"),
        browser("surf", "Surf", qg::BrowserFamily::other, "/usr/bin/surf"),
    });
}

// Sets (or, for nothing, unsets) process environment variables for its lifetime.
class ScopedEnvironment {
  public:
    explicit ScopedEnvironment(const std::map<std::string, std::optional<std::string>>& values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            set(name, value);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) set(name, value);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    static void set(const std::string& name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace qgtest
