/*
 * Holds the state behind one shown picker and derives from it what the views display. The
 * constructor turns the request and environment into fixed rows, limits and scopes; after that,
 * setters and operations change the remaining fields and report through onChange, followed by
 * onLayoutChange where the size may differ. Computed methods such as visibleRows, remember and
 * currentURL read those fields afresh on each call. The site information and open-windows models
 * are shared objects whose callbacks point back here, so they are cancelled and detached before
 * being dropped.
 */
#include "Picker/PickerState.hpp"

#include "Catalog/TargetLabel.hpp"
#include "Domain/PublicSuffixList.hpp"
#include "Domain/Punycode.hpp"
#include "Input/LauncherInput.hpp"
#include "Launch/LaunchCommand.hpp"
#include "LinkPrep/TrackingParameters.hpp"
#include "Picker/PickerKeys.hpp"
#include "Rules/RuleAuthoring.hpp"
#include "SiteInfo/SiteInfoAuto.hpp"
#include "Support/L10n.hpp"
#include "Support/Unicode.hpp"
#include "Support/UnicodeText.hpp"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace qg {
namespace {

// Keeps the first occurrence of each text, in the order of the reasons, so two reasons with the
// same detail show it once.
std::string joinedDetails(const Candidate& candidate) {
    std::vector<std::string> seen;
    for (const auto& reason : candidate.reasons) {
        if (std::find(seen.begin(), seen.end(), reason.detail) == seen.end()) seen.push_back(reason.detail);
    }
    std::string out;
    for (const auto& text : seen) {
        if (!out.empty()) out += " · ";
        out += text;
    }
    return out;
}

std::vector<PickerRow> makeRows(const PickerRequest& request, const PickerEnvironment& env) {
    std::vector<PickerRow> rows;
    for (size_t i = 0; i < request.candidates.size(); ++i) {
        const auto& target = request.candidates[i].target;
        PickerRow row;
        // The id is the candidate's index in the request, so a row still leads back to its
        // candidate after filtering has changed its place in the list.
        row.id = static_cast<int>(i);
        row.target = target;
        row.label = TargetLabel::text(target, env.catalog);
        if (target.profile) {
            if (const auto* profile = env.catalog.profile(target)) row.account = profile->accountsText();
        }
        row.detail = joinedDetails(request.candidates[i]);
        if (env.icon) row.icon = env.icon(target);
        row.avatar = env.catalog.avatar(target);
        // The null check has to come before canOpenPrivately, which is then asked only about
        // browsers the catalog knows.
        row.supportsPrivate = !env.catalog.browserLevelOnly && env.catalog.browser(target.browser) != nullptr &&
                              env.catalog.canOpenPrivately(target.browser);
        row.currentTab = LaunchCommand::currentTabSupport(target, env.catalog, true);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<AppWindowScope> makeWindowScope(const PickerRequest& request,
                                              const std::optional<std::pair<std::string, std::string>>& source) {
    // The display name is preferred, then the raw application identifier, then an empty string.
    std::string name = source ? source->first : request.sourceApp.value_or("");
    return AppWindowScope::fromSourceWindow(request.sourceApp, std::move(name), request.sourceWindow);
}

// Case-insensitive containment under full Unicode lowercasing.
bool containsFolded(const std::string& haystack, const std::string& loweredNeedle) {
    // Only the haystack is lowercased here; the caller must pass a needle that already is, which
    // saves repeating that work for each row.
    return UnicodeText::lowercased(haystack).find(loweredNeedle) != std::string::npos;
}

// Lets ICU order weekday, day, month and time as the default locale does, and falls back to ISO
// 8601 if ICU reports a failure.
std::string formatExpiry(Timestamp when, const Calendar& calendar) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::getDefault();
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    // Checked before the generator is used, since a failed createInstance gives no usable object.
    if (U_FAILURE(status)) return Time::iso8601(when, calendar.timeZone);
    icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString("EEEdMMMjmm"), status);
    icu::SimpleDateFormat format(pattern, locale, status);
    // One check covers both calls above, because ICU functions leave an already failed status as
    // it is.
    if (U_FAILURE(status)) return Time::iso8601(when, calendar.timeZone);
    if (!calendar.timeZone.empty()) {
        // The format takes ownership of the zone, so it must not be deleted here.
        format.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(calendar.timeZone)));
    }
    // ICU counts dates as a double of milliseconds since the epoch.
    double millis = std::chrono::duration<double, std::milli>(when.time_since_epoch()).count();
    icu::UnicodeString text;
    format.format(millis, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The address field's text for a link: its host in the form people are shown, so a
// look-alike reads as what it is there too; the link as written otherwise.
std::string shownText(const URL& link) {
    const auto host = link.host();
    if (!host) return link.absoluteString();
    const std::string shown = Punycode::shownHost(*host);
    // The link is rebuilt only if its host reads differently, so an ordinary link keeps its exact
    // spelling.
    return shown == *host ? link.absoluteString() : link.withHost(shown).absoluteString();
}

}  // namespace

// The range check must precede the cast: setScopeIndex stores any number, and currentChoice relies
// on this to turn a bad one into nothing. The limit 5 has to follow the last enumerator.
std::optional<PickerState::RememberChoice> PickerState::choice(int rawValue) {
    if (rawValue < 0 || rawValue > 5) return std::nullopt;
    return static_cast<RememberChoice>(rawValue);
}

// Members are initialised in the order the class declares them, and several build on earlier ones:
// rows, source and windowScope read request, windowPattern_ reads windowScope, and openIn_ reads
// offersCurrentTab. Moving a declaration can therefore make one read an unset member. The clamps
// also keep the 64-bit settings within int; a visible count of 2 becomes 4.
PickerState::PickerState(PickerRequest request_, const PickerEnvironment& env)
    : request(std::move(request_)), rows(makeRows(request, env)),
      source(request.sourceApp && env.sourceApp ? env.sourceApp(*request.sourceApp) : std::nullopt),
      collapsedLimit(static_cast<int>(std::clamp<int64_t>(env.settings.pickerVisibleCount, 4, 20))),
      columnSetting(static_cast<int>(std::clamp<int64_t>(env.settings.pickerColumns, -1, 100))),
      durations(RememberDuration::normalized(env.settings.rememberDurations, env.clock(), env.calendar)),
      windowScope(makeWindowScope(request, source)),
      siteInfoAutomatic(env.siteInfoLookups &&
                        SiteInfoAuto::shouldLookUp(request.url, env.settings.showSiteInfoAutomatically)),
      siteInfoCache(env.dataFolder / "cache" / "rdap-dns.json"), catalog(env.catalog),
      offersSiteInfo(env.siteInfoLookups), clock_(env.clock), calendar_(env.calendar), urlText_(shownText(request.url)),
      shownLink_(request.url), customPattern_(RuleAuthoring::pageRegex(request.url).value_or("")),
      windowPattern_(windowScope ? windowScope->pattern : ""),
      // A current-tab setting where no tab can be replaced opens new tabs, as launching does.
      openIn_(env.settings.openIn == OpenIn::currentTab && !offersCurrentTab ? OpenIn::newTab : env.settings.openIn),
      showOpenWindows_(env.settings.showOpenWindows), stripTrackers_(env.settings.stripTracking) {
    // Must be set before the automatic start below, which calls it. No onChange is installed yet,
    // so that start notifies nobody.
    siteInfoStarter_ = env.siteInfo;
    if (env.openWindows)
        loadOpenWindows = [this, lister = env.openWindows](OpenWindowsModel& model) { model.load(catalog, lister); };
    if (siteInfoAutomatic) startSiteInfo(true);
}

// Both models are shared and may outlive this object, while their callbacks capture this, so they
// are detached first.
PickerState::~PickerState() {
    stopSiteInfo();
    releaseOpenWindows();
}

// Silent by design of its callers: closeOpenWindows notifies afterwards, and the destructor has
// nobody left to tell. The callbacks are cleared before the reset because a view may still hold
// the model.
void PickerState::releaseOpenWindows() {
    if (!openWindows_) return;
    openWindows_->cancel();
    openWindows_->onChange = nullptr;
    openWindows_->mouseLocation = nullptr;
    openWindows_.reset();
}

void PickerState::changed() {
    if (onChange) onChange();
}

void PickerState::layoutChanged() {
    if (onLayoutChange) onLayoutChange();
}

// The return leaves the setter that uses the macro, so an unchanged value causes no notification.
// It suits only functions returning void with nothing left to do afterwards.
#define QG_SET(field, value)        \
    do {                            \
        if (field == value) return; \
        field = std::move(value);   \
        changed();                  \
    } while (0)

void PickerState::setSelected(int value) { QG_SET(selected_, value); }
void PickerState::setURLText(std::string value) { QG_SET(urlText_, value); }
void PickerState::setScopeIndex(int value) { QG_SET(scopeIndex_, value); }
void PickerState::setDurationIndex(int value) { QG_SET(durationIndex_, value); }
void PickerState::setCustomPattern(std::string value) { QG_SET(customPattern_, value); }
void PickerState::setWindowPattern(std::string value) { QG_SET(windowPattern_, value); }
void PickerState::setOpenIn(OpenIn value) { QG_SET(openIn_, value); }
void PickerState::setShiftHeld(bool value) { QG_SET(shiftHeld_, value); }
void PickerState::setWindowsFocused(bool value) { QG_SET(windowsFocused_, value); }

#undef QG_SET

void PickerState::setFilter(std::string value) {
    // Compared before the move empties value. Setting the same filter while row 3 is selected
    // still notifies, because the selection returns to 0.
    bool differs = value != filter_ || selected_ != 0;
    filter_ = std::move(value);
    selected_ = 0;
    if (differs) changed();
}

bool PickerState::isFiltering() const { return !Unicode::trimWhiteSpace(filter_).empty(); }

// A filter searches every row, including those behind the collapsed limit, by label and account. A
// filter of white space alone counts as none. The rows are copies, in request order.
std::vector<PickerRow> PickerState::visibleRows() const {
    std::string needle = Unicode::trimWhiteSpace(filter_);
    if (!needle.empty()) {
        needle = UnicodeText::lowercased(needle);
        std::vector<PickerRow> out;
        for (const auto& row : rows) {
            if (containsFolded(row.label, needle) || (row.account && containsFolded(*row.account, needle))) {
                out.push_back(row);
            }
        }
        return out;
    }
    if (expanded_) return rows;
    // The smaller of the two sizes keeps the end iterator within rows when there are fewer than
    // the limit.
    return {rows.begin(), rows.begin() + std::min<size_t>(rows.size(), static_cast<size_t>(collapsedLimit))};
}

// Ignores the filter, so the column count derived from it stays put while typing narrows the list.
int PickerState::listedRowCount() const {
    int n = static_cast<int>(rows.size());
    return expanded_ ? n : std::min(collapsedLimit, n);
}

int PickerState::columns() const { return PickerKeys::columns(columnSetting, listedRowCount()); }

bool PickerState::hasOpenWindows() const { return openWindows_ && !openWindows_->entries().empty(); }

bool PickerState::offersOpenWindows() const { return showOpenWindows_ && (openWindows_ || loadOpenWindows); }

// moveScope steps in this order, and the window choice appears only when the request yielded a
// window scope.
std::vector<PickerState::RememberChoice> PickerState::choices() const {
    std::vector<RememberChoice> out{RememberChoice::once, RememberChoice::page, RememberChoice::host,
                                    RememberChoice::domain, RememberChoice::pattern};
    if (windowScope) out.push_back(RememberChoice::window);
    return out;
}

std::optional<AppWindowScope> PickerState::editedWindowScope() const {
    if (!windowScope) return std::nullopt;
    // An untouched pattern returns the original scope whole; an edited one makes a new scope for
    // the same application.
    if (windowPattern_ == windowScope->pattern) return windowScope;
    return AppWindowScope(windowScope->app, windowScope->appName, windowPattern_, windowPattern_);
}

// Nothing means the link is opened without remembering, which covers once, an index out of range
// and a window choice without a window scope.
std::optional<RememberScope> PickerState::remember() const {
    auto current = currentChoice();
    if (!current) return std::nullopt;
    switch (*current) {
    case RememberChoice::once: return std::nullopt;
    case RememberChoice::page: return RememberScope::page();
    case RememberChoice::host: return RememberScope::host();
    case RememberChoice::domain: return RememberScope::domain();
    case RememberChoice::pattern: return RememberScope::pattern(customPattern_);
    case RememberChoice::window:
        if (auto scope = editedWindowScope()) return RememberScope::appWindow(*scope);
        return std::nullopt;
    }
    return std::nullopt;
}

// Index 0 stands for no time limit and index n for durations[n - 1], so three durations make 1 to
// 3 valid.
std::optional<RememberDuration> PickerState::duration() const {
    if (durationIndex_ < 1 || durationIndex_ > static_cast<int>(durations.size())) return std::nullopt;
    return durations[static_cast<size_t>(durationIndex_ - 1)];
}

// While the field still shows what it was given, the stored link is returned instead of reparsing
// text whose host may be in its readable form. Text that is no address falls back to the requested
// link.
URL PickerState::currentURL() const {
    std::string text = Unicode::trimWhiteSpace(urlText_);
    if (text == shownText(shownLink_)) return shownLink_;
    if (auto url = LauncherInput::address(text)) return *url;
    return request.url;
}

std::string PickerState::rememberSummary() const {
    auto scope = remember();
    if (!scope) return L10n::tr("Opens this link only; nothing is remembered.");
    auto subject = RuleAuthoring::describe(*scope, currentURL(), PublicSuffixList::shared());
    // No subject means the scope cannot apply to this link; the choice then decides which warning
    // is shown.
    if (subject) {
        if (std::holds_alternative<RememberScope::AppWindow>(scope->value)) {
            return L10n::tr("Every link clicked in %@ opens with the browser you pick, whatever the site.", {*subject});
        }
        return L10n::tr("Always open %@ with the browser you pick.", {*subject});
    }
    auto current = currentChoice();
    if (current == RememberChoice::pattern || current == RememberChoice::window) {
        return L10n::tr("⚠︎ Not a valid regular expression.");
    }
    return L10n::tr("⚠︎ This link has no host.");
}

// Splits the sentence from its subject so the two can be shown apart. With nothing to remember, or
// no subject, the summary stands alone and the second part is empty.
std::pair<std::string, std::optional<std::string>> PickerState::rememberParts() const {
    auto scope = remember();
    if (scope) {
        if (auto subject = RuleAuthoring::describe(*scope, currentURL(), PublicSuffixList::shared())) {
            if (std::holds_alternative<RememberScope::AppWindow>(scope->value)) {
                return {L10n::tr("Whatever the site, these links will open with the browser you pick:"), subject};
            }
            if (auto expiry = expiryText()) {
                return {L10n::tr("Until %@, the browser you pick will open:", {*expiry}), subject};
            }
            return {L10n::tr("From now on, the browser you pick will always open:"), subject};
        }
    }
    return {rememberSummary(), std::nullopt};
}

std::optional<std::string> PickerState::expiryText() const {
    auto chosen = duration();
    if (!chosen) return std::nullopt;
    // Reckoned from the clock on each call, so the text moves on while the picker stays open.
    return formatExpiry(chosen->expiry(clock_(), calendar_), calendar_);
}

std::vector<LinkSafety::Finding> PickerState::xssFindings() const {
    std::vector<LinkSafety::Finding> out;
    for (const auto& f : request.safety) {
        if (f.kind == LinkSafety::Finding::Kind::xss) out.push_back(f);
    }
    return out;
}

std::vector<LinkSafety::Finding> PickerState::domainFindings() const {
    std::vector<LinkSafety::Finding> out;
    for (const auto& f : request.safety) {
        if (f.kind == LinkSafety::Finding::Kind::domain) out.push_back(f);
    }
    return out;
}

// A finding with the code idn does not count by itself; one domain finding with another code is
// enough.
bool PickerState::domainIsDeceptive() const {
    for (const auto& f : domainFindings()) {
        if (f.code != "idn") return true;
    }
    return false;
}

URL PickerState::linkBeforeTrackerRemoval() const { return request.trackersRemovedFrom.value_or(request.url); }

std::vector<std::string> PickerState::trackerNames() const {
    // The request's own link may already be stripped, so the names come from cleaning the earlier
    // link again.
    return TrackingParameters::clean(linkBeforeTrackerRemoval()).removed;
}

void PickerState::moveScope(int step) {
    auto offered = choices();
    int count = static_cast<int>(offered.size());
    auto current = currentChoice().value_or(RememberChoice::once);
    auto it = std::find(offered.begin(), offered.end(), current);
    int position = it == offered.end() ? 0 : static_cast<int>(it - offered.begin());
    // Adding count before the second remainder keeps the position from going negative. With five
    // choices, stepping back from once gives -1, then 4, which is pattern.
    int next = ((position + step) % count + count) % count;
    // Stores the enumerator's value, not the position in the list, since currentChoice reads it
    // that way.
    setScopeIndex(static_cast<int>(offered[static_cast<size_t>(next)]));
}

// The extra slot is index 0, no limit: two durations cycle 0, 1, 2, 0. With none the index stays
// 0.
void PickerState::cycleDuration() { setDurationIndex((durationIndex_ + 1) % (static_cast<int>(durations.size()) + 1)); }

void PickerState::setExpanded(bool value) {
    if (expanded_ == value) return;
    expanded_ = value;
    changed();
    layoutChanged();
}

void PickerState::hover(int position) {
    const auto now = mouseLocation ? mouseLocation() : std::nullopt;
    // Ignores the event only when both locations are known and equal, as when rows move under a
    // still pointer. If the pointer cannot be located, hovering selects.
    if (now && restingPointer && *now == *restingPointer) return;
    restingPointer = now;
    setSelected(position);
}

void PickerState::toggleHelp() {
    showHelp_ = !showHelp_;
    changed();
    layoutChanged();
}

void PickerState::toggleSiteInfo() {
    if (!offersSiteInfo) return;
    // Only closing notifies here, because startSiteInfo already calls changed itself.
    if (siteInfo_) {
        stopSiteInfo();
        changed();
    } else {
        startSiteInfo();
    }
    layoutChanged();
}

void PickerState::startSiteInfo(bool automatic) {
    if (!offersSiteInfo) return;
    // Cancels an earlier lookup first, so a restart leaves no old model reporting to this picker.
    stopSiteInfo();
    SiteInfo info{nullptr, automatic};
    // Without a starter the section still opens, with no model in it.
    if (siteInfoStarter_) info.model = siteInfoStarter_(request.url, automatic);
    if (info.model)
        info.model->onChange = [this] {
            changed();
            layoutChanged();
        };
    siteInfo_ = std::move(info);
    changed();
}

// Does not notify; callers do so once their own change is complete.
void PickerState::stopSiteInfo() {
    if (siteInfo_ && siteInfo_->model) {
        siteInfo_->model->cancel();
        siteInfo_->model->onChange = nullptr;
    }
    siteInfo_.reset();
}

void PickerState::showOpenWindowsPanel() {
    // An open panel is left alone, so its listing is not started twice.
    if (!showOpenWindows_ || openWindows_ || !loadOpenWindows) return;
    openWindows_ = std::make_shared<OpenWindowsModel>();
    // Looks up mouseLocation at call time, so a function installed or replaced later is still
    // used.
    openWindows_->mouseLocation = [this] { return mouseLocation ? mouseLocation() : std::nullopt; };
    openWindows_->onChange = [this] {
        changed();
        layoutChanged();
    };
    // Runs after the callbacks are in place, so changes reported while loading reach the views.
    loadOpenWindows(*openWindows_);
    changed();
    layoutChanged();
}

// The first call opens the panel and focuses it; further calls only move the focus to and fro, and
// closing is left to closeOpenWindows.
void PickerState::toggleOpenWindows() {
    if (openWindows_) {
        setWindowsFocused(!windowsFocused_);
    } else if (showOpenWindows_) {
        showOpenWindowsPanel();
        setWindowsFocused(true);
    }
}

void PickerState::closeOpenWindows() {
    releaseOpenWindows();
    // Written directly rather than through the setter, so that closing sends one change
    // notification instead of two.
    windowsFocused_ = false;
    changed();
    layoutChanged();
}

void PickerState::moveInOpenWindows(int step) {
    if (openWindows_) openWindows_->move(step);
}

// Starts from the link before removal each time, so switching off brings the parameters back.
// Anything typed in the address field is replaced.
void PickerState::setStripTrackers(bool on) {
    stripTrackers_ = on;
    URL link = linkBeforeTrackerRemoval();
    if (on) link = TrackingParameters::clean(link).url;
    urlText_ = shownText(link);
    // Must change together with urlText_: currentURL compares the two to tell whether the field
    // was edited.
    shownLink_ = link;
    changed();
}

}  // namespace qg
