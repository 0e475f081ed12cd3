#include "Picker/OpenWindowsModel.hpp"

namespace qg {

OpenWindowsModel::OpenWindowsModel() : self_(std::make_shared<OpenWindowsModel*>(this)) {}

void OpenWindowsModel::changed() {
    if (onChange) onChange();
}

void OpenWindowsModel::load(const BrowserCatalog& catalog, const Loader& loader) {
    cancel();
    const bool differs = phase_ != Phase::loading || !groups_.empty() || !issues_.empty() || selected_ != 0;
    phase_ = Phase::loading;
    groups_.clear();
    issues_.clear();
    entries_.clear();
    selected_ = 0;
    if (differs) changed();
    if (!loader) return;
    const unsigned generation = ++generation_;
    awaiting_ = true;
    std::weak_ptr<OpenWindowsModel*> weak = self_;
    loader(catalog, [weak, generation](Result result) {
        auto self = weak.lock();
        if (!self || (*self)->generation_ != generation || !(*self)->awaiting_) return;
        (*self)->finish(std::move(result));
    });
}

void OpenWindowsModel::cancel() {
    ++generation_;
    awaiting_ = false;
}

void OpenWindowsModel::finish(Result result) {
    awaiting_ = false;
    groups_ = std::move(result.groups);
    issues_ = std::move(result.issues);
    entries_.clear();
    for (const auto& group : groups_) entries_.insert(entries_.end(), group.entries.begin(), group.entries.end());
    selected_ = 0;
    phase_ = Phase::loaded;
    changed();
}

void OpenWindowsModel::setSelected(int position) {
    if (position == selected_) return;
    selected_ = position;
    changed();
}

void OpenWindowsModel::move(int step) {
    if (entries_.empty()) return;
    keyboardMouse_ = mouseLocation ? mouseLocation() : std::nullopt;
    const int count = static_cast<int>(entries_.size());
    setSelected(((selected_ + step) % count + count) % count);
}

void OpenWindowsModel::hover(int position) {
    const auto now = mouseLocation ? mouseLocation() : std::nullopt;
    if (keyboardMouse_ && now == keyboardMouse_) return;
    keyboardMouse_.reset();
    setSelected(position);
}

namespace OpenWindowsLoader {

OpenWindowsModel::Result finish(const OpenWindowsCollector::Raw& raw, const BrowserCatalog& catalog,
                                const std::set<std::string>& refused, const OpenWindowsCollector::TitlesOf& titles,
                                const OpenWindowsCollector::DesktopIDOfApp& desktopIDOfApp) {
    auto assembled = OpenWindowsCollector::assemble(raw, catalog, refused, titles, nullptr, desktopIDOfApp);
    OpenWindowsModel::Result result;
    result.groups = OpenWindows::groups(assembled.entries, catalog);
    for (auto& issue : assembled.issues)
        result.issues.push_back({std::move(issue.desktopID), std::move(issue.name), std::move(issue.problem),
                                 issue.process, std::move(issue.dataDir)});
    return result;
}

}  // namespace OpenWindowsLoader
}  // namespace qg
