#pragma once

#include "Rules/RuleDraft.hpp"
#include "SettingsPanes/SettingsHost.hpp"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qg {

// The rule editor sheet: a form over a copy of a rule (`draft`), written by every
// control at once and handed to `save` only when the user presses Save. `save`
// throws (RuleDraft::DraftError) when it refuses the draft; its text stays in `error`.
class RuleEditorModel {
  public:
    // What the "Action" picker selects.
    enum class ActionChoice { open, app, ignore, rewrite, prompt };
    // The three choices of an open option: the settings' value, yes or no.
    static constexpr std::array<std::optional<bool>, 3> optionChoices{std::nullopt, true, false};

    struct BrowserRow {
        BrowserTarget target;  // without the private flag
        std::string label;
    };

    RuleEditorModel(const SettingsHost& host, std::string title, RuleDraft draft,
                    std::function<void(const RuleDraft&)> save);

    const std::string& title() const { return title_; }
    RuleDraft& draft() { return draft_; }
    const RuleDraft& draft() const { return draft_; }

    // The condition field's title and the help line, for the draft's kind.
    std::string placeholder() const;
    std::string help() const;

    // The entries of the "Action" picker; "prompt" only while the draft asks.
    std::vector<ActionChoice> actionChoices() const;
    static std::string title(ActionChoice choice);
    ActionChoice actionChoice() const;
    void setActionChoice(ActionChoice choice);

    // The "Browser" picker: one row per target of the catalog.
    std::vector<BrowserRow> browserRows() const;
    // The row of the open action's target (private flag aside); nothing when none is.
    std::optional<size_t> selectedBrowserRow() const;
    // Opens in the row's target; the private flag stays only where the browser has
    // private windows, so no hidden flag is saved. A name that ends in the old target's
    // label, as the names of rules made from the picker do, ends in the new one's.
    void chooseBrowserRow(size_t row);
    bool showsPrivateToggle() const;
    bool privateWindow() const;
    void setPrivateWindow(bool on);

    // The rewrite of a rewrite action (an empty host rewrite otherwise); setting it
    // makes the action a rewrite.
    URLRewrite rewrite() const;
    void setRewrite(URLRewrite rewrite);

    // Open options: which pickers are shown, and their choices' titles. "In the
    // background" only where a browser can be kept behind (macOS); a stored choice is
    // kept in the rule either way.
    bool showsOpenOptions() const { return showsNewWindow() || showsBackground(); }
    bool showsNewWindow() const;
    bool showsBackground() const;
    static std::string optionTitle(const std::optional<bool>& choice);

    // "Temporary rule": on sets the expiry 24 hours from now, off clears it.
    bool temporary() const { return draft_.expiresAt.has_value(); }
    void setTemporary(bool on);

    // "Try it".
    std::string sample;
    std::string sampleApp;
    std::string sampleWindow;
    bool showsSampleSource() const;
    std::optional<std::string> sampleVerdict() const;

    // Hands the draft to the save function; true when it was accepted (the sheet closes).
    bool save();
    const std::optional<std::string>& error() const { return error_; }

  private:
    const BrowserTarget* openTarget() const;
    void renameAfterTarget(const BrowserTarget& before, const BrowserTarget& after);

    const SettingsHost& host_;
    std::string title_;
    RuleDraft draft_;
    std::function<void(const RuleDraft&)> save_;
    std::optional<std::string> error_;
};

}  // namespace qg
