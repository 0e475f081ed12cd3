#pragma once

namespace qg {

// The questions and windows of a launch: welcome window, default-browser question,
// import offer, browser-data question and crash-report offer.
class LaunchChecks {
  public:
    virtual ~LaunchChecks() = default;
    // Shows the welcome window; true when it was shown.
    virtual bool showWelcome() = 0;
    virtual void askDefaultBrowser() = 0;
    virtual void offerImportIfNeeded() = 0;
    virtual void askAboutBrowserData() = 0;
    virtual void offerCrashReports() = 0;
};

}  // namespace qg
