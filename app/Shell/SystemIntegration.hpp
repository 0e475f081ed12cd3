#pragma once

namespace qg {

// The desktop's registrations: default browser and mail application, the login
// item, the updater and the Services entries. The stand-in knows nothing and
// registers nothing.
class SystemIntegration {
  public:
    virtual ~SystemIntegration() = default;
    virtual bool isDefaultBrowser() { return false; }
    virtual bool isDefaultMailApp() { return false; }
    virtual void registerLoginItemOnce() {}
    virtual void startUpdater() {}
    virtual void registerServices() {}
};

}  // namespace qg
