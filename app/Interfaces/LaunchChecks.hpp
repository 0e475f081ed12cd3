#pragma once

namespace qg {

// The questions and windows of a launch: welcome window, default-browser question,
// import offer, browser-data question and crash-report offer. The stand-in asks nothing.
class LaunchChecks {
  public:
    virtual ~LaunchChecks() = default;
    // Shows the welcome window; true when it was shown.
    virtual bool showWelcome() { return false; }
    virtual void askDefaultBrowser() {}
    virtual void offerImportIfNeeded() {}
    virtual void askAboutBrowserData() {}
    virtual void offerCrashReports() {}
};

}  // namespace qg
