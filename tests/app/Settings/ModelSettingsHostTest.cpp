// The settings window's host: each change the model tells reaches the tabs as the host's
// own signal, and only that one.
#include "AppFakes.hpp"

#include "app/Model/AppModel.hpp"
#include "app/Settings/ModelSettingsHost.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace qg;
using qgtest::ModelFixture;

namespace {

// One row of the table below. Holding the emitting call as a function lets a single loop drive
// signals that live on different objects: config(), routing(), services() and the model itself.
struct Forwarded {
    // Used as the key when signals are counted, so it must differ from row to row; it also names
    // the row in a failure.
    std::string name;
    std::function<void(AppModel&)> tell;  // the model's object emits its signal
    // Fits only signals of the host without parameters; one with an argument would need another
    // type here.
    void (ModelSettingsHost::*signal)();
};

// Built once, on the first call, and shared by both loops of the test. A signal added to the host
// is tested only when it gets a row here.
const std::vector<Forwarded>& forwarded() {
    static const std::vector<Forwarded> rows = {
        {"settingsChanged", [](AppModel& m) { Q_EMIT m.config().settingsChanged(); },
         &ModelSettingsHost::settingsChanged},
        {"rulesChanged", [](AppModel& m) { Q_EMIT m.config().rulesChanged(); }, &ModelSettingsHost::rulesChanged},
        {"catalogChanged", [](AppModel& m) { Q_EMIT m.config().catalogChanged(); }, &ModelSettingsHost::catalogChanged},
        {"loadErrorsChanged", [](AppModel& m) { Q_EMIT m.config().loadErrorsChanged(); },
         &ModelSettingsHost::loadErrorsChanged},
        {"ruleToEditChanged", [](AppModel& m) { Q_EMIT m.config().ruleToEditChanged(); },
         &ModelSettingsHost::ruleToEditChanged},
        {"fileProblemsChanged", [](AppModel& m) { Q_EMIT m.config().fileProblemsChanged(); },
         &ModelSettingsHost::fileProblemsChanged},
        {"entriesChanged", [](AppModel& m) { Q_EMIT m.routing().entriesChanged(); },
         &ModelSettingsHost::entriesChanged},
        {"indexChanged", [](AppModel& m) { Q_EMIT m.routing().indexChanged(); }, &ModelSettingsHost::indexChanged},
        {"isDefaultBrowserChanged", [](AppModel& m) { Q_EMIT m.services().isDefaultBrowserChanged(); },
         &ModelSettingsHost::isDefaultBrowserChanged},
        {"isDefaultMailAppChanged", [](AppModel& m) { Q_EMIT m.services().isDefaultMailAppChanged(); },
         &ModelSettingsHost::isDefaultMailAppChanged},
        {"popularityChanged", [](AppModel& m) { Q_EMIT m.services().popularityChanged(); },
         &ModelSettingsHost::popularityChanged},
        {"makeDefaultFinished", [](AppModel& m) { Q_EMIT m.makeDefaultFinished(); },
         &ModelSettingsHost::makeDefaultFinished},
    };
    return rows;
}

}  // namespace

TEST(ModelSettingsHost, EachChangeOfTheModelFiresTheHostsOwnSignalOnce) {
    // The host is made as the desktop's settings window makes it: while the model is made.
    ModelFixture f;
    // Declared after the fixture, so the host is destroyed before it.
    std::unique_ptr<ModelSettingsHost> made;
    // Must be set before started(), which makes the model and runs this hook on the way; the
    // assertion after it catches a hook that never ran.
    f.whileMakingSettingsWindow = [&made](AppModel& model) { made = std::make_unique<ModelSettingsHost>(model); };
    auto& model = f.started();
    ASSERT_TRUE(made);
    ModelSettingsHost& host = *made;
    std::map<std::string, int> fired;
    // Every signal is connected before the first one is told, so a change that fires a neighbour's
    // signal is seen as well.
    for (const auto& row : forwarded())
        QObject::connect(&host, row.signal, &host, [&fired, name = row.name] { ++fired[name]; });

    for (const auto& row : forwarded()) {
        fired.clear();
        row.tell(model);
        // Comparing the whole map catches three faults at once. For rulesChanged, a lost signal
        // leaves the map empty, a doubled one gives 2, and a stray one adds a second key.
        EXPECT_EQ(fired, (std::map<std::string, int>{{row.name, 1}})) << row.name;
    }
}
