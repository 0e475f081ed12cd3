/*
 * Keeps two maps by key id, one of actions and one of the keys the grabber granted, so that a
 * press finds its action and applying the settings again does not grab a held key twice.
 */
#include "app/Platform/GlobalHotKeys.hpp"

#include "Settings/AppSettings.hpp"

namespace qg {

void GlobalHotKeys::apply(const AppSettings& settings, std::function<void()> launcher, std::function<void()> bounce) {
    if (settings.launcherHotkey)
        registerKey(launcherKey, std::move(launcher));
    else
        unregisterKey(launcherKey);
    if (settings.bounceHotkey)
        registerKey(bounceKey, std::move(bounce));
    else
        unregisterKey(bounceKey);
}

void GlobalHotKeys::registerKey(const HotKey& key, std::function<void()> action) {
    actions_[key.id] = std::move(action);
    if (grabbed_.count(key.id)) return;  // registered already: it now runs the new action
    if (grabber_.grab(key)) grabbed_.emplace(key.id, key);
}

void GlobalHotKeys::unregisterKey(const HotKey& key) {
    if (auto found = grabbed_.find(key.id); found != grabbed_.end()) {
        // Releases the key as it was granted, not the argument, which need only share its id.
        grabber_.release(found->second);
        grabbed_.erase(found);
    }
    actions_.erase(key.id);
}

void GlobalHotKeys::pressed(uint32_t id) const {
    // Calling an empty std::function throws, so one is passed over.
    if (auto found = actions_.find(id); found != actions_.end() && found->second) found->second();
}

}  // namespace qg
