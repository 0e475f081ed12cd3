#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace qg {

// The modal windows of the settings import. Every text arrives localised; each call
// brings the application to the front and returns when the user has answered.
class ImportDialogs {
  public:
    enum class FailureAnswer { chooseFile, cancel };

    virtual ~ImportDialogs() = default;
    // The one-time offer; true for its first button.
    virtual bool offer(const std::string& message, const std::string& informative, const std::string& accept,
                       const std::string& dismiss);
    // A warning with "Choose File…" and "Cancel".
    virtual FailureAnswer failure(const std::string& message, const std::string& informative);
    // A file picked in a panel that starts in `folder` and shows hidden files, with the
    // line `note` below its list.
    virtual std::optional<std::filesystem::path> chooseFile(const std::string& prompt, const std::string& note,
                                                            const std::filesystem::path& folder);
    // The preview: `lines` in a scrolling, selectable text, `informative` above it.
    // With `canApply` the buttons are "Import" and "Cancel" (true for "Import"); without,
    // a single OK button (false).
    virtual bool preview(const std::string& message, const std::string& informative, const std::string& lines,
                         bool canApply);
    // What was done, with a single OK button.
    virtual void showResult(const std::string& message, const std::string& informative);
};

}  // namespace qg
