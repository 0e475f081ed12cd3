#pragma once

namespace qg {

// The desktop's registrations: default browser and mail application, and starting at
// login. The stand-in knows nothing and registers nothing.
class SystemIntegration {
  public:
    virtual ~SystemIntegration() = default;
    virtual bool isDefaultBrowser() { return false; }
    virtual bool isDefaultMailApp() { return false; }
    // The two make-default operations may take a while and run on a worker thread;
    // they throw IntegrationError with the desktop's own error text.
    virtual void makeDefaultBrowser() {}
    virtual void makeDefaultMailApp() {}
    virtual void registerLoginItemOnce() {}
    virtual bool isLoginItem() { return false; }
    // Switches starting at login on or off; throws FileError when it cannot.
    virtual void setLoginItem(bool on) { (void)on; }
};

}  // namespace qg
