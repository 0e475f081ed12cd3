/*
 * Supplies the texts, options and enabled states of a settings tab, worked out on request from the
 * host's settings and catalog. Two values are cached instead: how the clipboard is reached and how
 * many mail routes are stored. Coming on screen reads both again, and forgetting the routes sets
 * the count to zero. Functions that need only their arguments are static and can be used without a
 * model.
 */
#include "SettingsPanes/IntegrationTabModel.hpp"

#include "Catalog/TargetLabel.hpp"
#include "Mail/MailRouting.hpp"
#include "Support/L10n.hpp"

namespace qg {

// The clipboard reach is known from the start, but the mail count stays 0 until shown() or
// readRememberedMail() runs, so canForgetMail() is false until then.
IntegrationTabModel::IntegrationTabModel(SettingsHost& host, DesktopHost& desktop)
    : host_(host), desktop_(desktop), clipboard_(desktop.clipboardReach()) {}

void IntegrationTabModel::shown() {
    readClipboardReach();
    readRememberedMail();
    desktop_.refreshDefaultStatus();
}

void IntegrationTabModel::readRememberedMail() {
    // A store made just for this read counts what the file holds now. The path must match the one
    // in forgetAllMail(), or the count shown and the routes emptied would belong to different
    // files.
    rememberedMail_ =
        static_cast<int64_t>(MailRouteStore(desktop_.dataFolder() / "mail-routes.json").load().document.size());
}

std::string IntegrationTabModel::modifierTitle(AlternativeModifier modifier) {
    // Off has no keys to name, so it is answered before keyNames() is asked.
    if (modifier == AlternativeModifier::off) return L10n::tr("Off");
    // The keys as this desktop names them: "Alt+Super", "Shift+Alt".
    return AlternativeModifiers::keyNames(modifier);
}

bool IntegrationTabModel::actionEnabled() const {
    return host_.settings().alternativeModifier != AlternativeModifier::off;
}

bool IntegrationTabModel::browserEnabled() const {
    // A browser choice matters only when the modifier does something other than show the picker.
    // With the modifier off the result is false whatever action is stored.
    return actionEnabled() && host_.settings().alternativeAction != AlternativeAction::showPicker;
}

std::vector<IntegrationTabModel::BrowserOption> IntegrationTabModel::browserOptions() const {
    // The entry without a target comes first, so the list is never empty and catalog target i sits
    // at i + 1: two targets give three options.
    std::vector<BrowserOption> options{{std::nullopt, L10n::tr("None (show the picker)")}};
    for (const auto& target : host_.catalog().allTargets()) options.push_back({target, targetTitle(target)});
    return options;
}

std::string IntegrationTabModel::targetTitle(const BrowserTarget& target) const {
    std::string title = TargetLabel::text(target, host_.catalog());
    // A target without a profile, or a profile without accounts text, keeps the bare label.
    if (const auto* profile = host_.catalog().profile(target))
        if (auto accounts = profile->accountsText()) title += " \u2014 " + *accounts;
    return title;
}

std::optional<std::string> IntegrationTabModel::keysNote() const {
    if (desktop_.session() != DesktopSession::wayland) return std::nullopt;
    return waylandKeysNote();
}

std::string IntegrationTabModel::waylandKeysNote() {
    return L10n::tr(
        "This is a Wayland session: programs in the background cannot see which keys are held, and the hot keys "
        "work only where the desktop offers global shortcuts to programs (KDE Plasma, GNOME 48 and later ask you "
        "once). Elsewhere, add a shortcut in the desktop's keyboard settings that runs \u201Cquillgate "
        "--launcher\u201D or \u201Cquillgate --bounce\u201D.");
}

std::string IntegrationTabModel::waylandWindowsNote() {
    return L10n::tr(
        "This Wayland desktop does not tell programs about other programs' windows (sway and other wlroots "
        "desktops do): QuillGate sees only the windows of programs that run under XWayland, so the browser in "
        "front and the window a link was clicked in count only for those, and rules on window titles match "
        "only their links.");
}

std::string IntegrationTabModel::rememberedText() const {
    return L10n::tr("Remembered domains: %lld", {static_cast<long long>(rememberedMail_)});
}

void IntegrationTabModel::forgetAllMail() {
    try {
        MailRouteStore store(desktop_.dataFolder() / "mail-routes.json");
        // A returned value describes a file that was set aside. It is passed on to the desktop
        // host and is not a failure: the count is still cleared.
        if (auto aside = store.forgetAll()) desktop_.reportSetAside(aside->file, aside->copy, aside->problem);
        // Reached only when forgetAll() has not thrown, so after a failure the old count stays and
        // canForgetMail() still allows another try.
        rememberedMail_ = 0;
    } catch (const std::exception& error) {
        host_.showFailure(L10n::tr("Could not forget the remembered domains"), error.what());
    }
}

std::vector<std::pair<OpenIn, std::string>> IntegrationTabModel::openInOptions() {
    return {{OpenIn::newTab, L10n::tr("New tab")}, {OpenIn::newWindow, L10n::tr("New window")}};
}

bool IntegrationTabModel::offersBackground() { return false; }

std::string IntegrationTabModel::openOptionsCaption() {
    return L10n::tr(
        "New window: Chromium-family browsers and Firefox; other browsers follow their own setting. A rule can "
        "override it (Rules \u203A edit a rule).");
}

StatusLine IntegrationTabModel::clipboardStatus(ClipboardReach reach) {
    switch (reach) {
    case ClipboardReach::x11:
        return {L10n::tr("The desktop lets QuillGate read copied links."), "checkmark.circle.fill",
                StatusLine::Tone::good};
    case ClipboardReach::xwayland:
        return {L10n::tr("QuillGate reads copied links through XWayland, which passes on what is copied in any "
                         "window."),
                "checkmark.circle.fill", StatusLine::Tone::good};
    case ClipboardReach::clipboardTools:
        return {L10n::tr("The compositor lets clipboard tools read what is copied in any window, and QuillGate "
                         "does so."),
                "checkmark.circle.fill", StatusLine::Tone::good};
    // Leaves the switch for the warning below, as a value outside the enumeration would, so a line
    // is returned in every case. Without a default label, compilers can point out an enumerator
    // added later that has no case.
    case ClipboardReach::none: break;
    }
    return {L10n::tr("This session gives the clipboard only to the window in front and has neither XWayland nor "
                     "clipboard access for tools, so copied links are left as they are."),
            "lock.fill", StatusLine::Tone::warning};
}

std::optional<StatusLine> IntegrationTabModel::clipboardRow() const {
    if (!host_.settings().cleanCopiedLinks) return std::nullopt;
    // Uses the reach from construction or the last readClipboardReach(); a change in the session
    // shows only after a new read.
    return clipboardStatus(clipboard_);
}

std::optional<std::string> IntegrationTabModel::trayIconWarning() const {
    if (host_.settings().showTrayIcon) return std::nullopt;
    return L10n::tr(
        "Without the icon, start QuillGate again (from the applications menu or with quillgate in a "
        "terminal) to see these settings.");
}

std::string IntegrationTabModel::styleTitle(TrayIconStyle style) {
    switch (style) {
    case TrayIconStyle::stack: return L10n::tr("Stacked layers");
    case TrayIconStyle::mono: return L10n::tr("Simple");
    case TrayIconStyle::arrow: return L10n::tr("Arrows");
    }
    // Only a value outside the cases above gets here. The empty title keeps the function from
    // ending without a return value, which would be undefined behaviour.
    return {};
}

std::vector<IntegrationTabModel::Help> IntegrationTabModel::otherApps() {
    return {
        {"filemenu.and.selection",
         L10n::tr("Selection: bind a key to quillgate-share --selection, then select a link or text with links in "
                  "any program and press it; quillgate-share --pick --selection lets you choose the browser."),
         false},
        {"square.and.arrow.up",
         L10n::tr("Open With: file managers and other programs offer \u201COpen with QuillGate\u201D for links and "
                  "link files, and \u201CChoose Browser\u2026\u201D to choose the browser."),
         false},
        {"link",
         L10n::tr("Links: quillgate://open?url=\u2026 opens a link like a click, quillgate://pick?url=\u2026 shows "
                  "the picker, quillgate://settings opens these settings, quillgate://launcher the launcher."),
         true},
        {"square.2.layers.3d",
         L10n::tr("Scripts: quillgate action open-url, open-urls, open-browser, remove-tracking, get-alternative and "
                  "set-alternative, also over D-Bus (com.k7w.quillgate)."),
         false},
    };
}

}  // namespace qg
