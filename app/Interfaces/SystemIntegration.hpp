#pragma once

namespace qg {

// The desktop's registrations: default browser and mail application, and starting at
// login.
class SystemIntegration {
  public:
    virtual ~SystemIntegration() = default;
    virtual bool isDefaultBrowser() = 0;
    virtual bool isDefaultMailApp() = 0;
    // The two make-default operations may take a while and run on a worker thread;
    // they throw IntegrationError with the desktop's own error text.
    virtual void makeDefaultBrowser() = 0;
    virtual void makeDefaultMailApp() = 0;
    virtual void registerLoginItemOnce() = 0;
    virtual bool isLoginItem() = 0;
    // Switches starting at login on or off; throws FileError when it cannot.
    virtual void setLoginItem(bool on) = 0;
};

}  // namespace qg
