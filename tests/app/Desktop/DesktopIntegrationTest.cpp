#include "app/Desktop/DesktopIntegration.hpp"

#include "../AppFakes.hpp"
#include "app/Platform/HelperProcess.hpp"
#include "app/Platform/InterfaceFlags.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

using namespace qg;
using namespace qgtest;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// A private home with its XDG folders; the real xdg-utils run in it through `env`,
// with no desktop named, so they keep to mimeapps.list.
struct XdgTree {
    TempDir dir;
    std::filesystem::path home = dir.path / "home";
    std::filesystem::path config = home / ".config";
    std::filesystem::path data = home / ".local/share";

    XdgTree() { std::filesystem::create_directories(config); }

    void installEntry() {
        writeFile(data / "applications/quillgate.desktop",
                  "[Desktop Entry]\nType=Application\nName=QuillGate\nExec=/usr/bin/true %U\n"
                  "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
        writeFile(data / "applications/firefox.desktop",
                  "[Desktop Entry]\nType=Application\nName=Firefox\nExec=/usr/bin/true %U\n"
                  "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n");
        writeFile(config / "mimeapps.list",
                  "[Default Applications]\nx-scheme-handler/http=firefox.desktop\n"
                  "x-scheme-handler/https=firefox.desktop\n"
                  "x-scheme-handler/mailto=firefox.desktop\n");
    }

    HelperRunner runner() const {
        return [this](const std::vector<std::string>& arguments) {
            std::vector<std::string> command{"env",
                                             "-u",
                                             "XDG_CURRENT_DESKTOP",
                                             "-u",
                                             "DESKTOP_SESSION",
                                             "-u",
                                             "KDE_FULL_SESSION",
                                             "-u",
                                             "GNOME_DESKTOP_SESSION_ID",
                                             "HOME=" + home.string(),
                                             "XDG_CONFIG_HOME=" + config.string(),
                                             "XDG_DATA_HOME=" + data.string(),
                                             "XDG_DATA_DIRS=" + (dir.path / "system").string(),
                                             "XDG_CONFIG_DIRS=" + (dir.path / "etc").string()};
            command.insert(command.end(), arguments.begin(), arguments.end());
            return runHelper(command, qgtest::patience);  // xdg-utils are slow on a busy machine
        };
    }

    std::string ask(const std::vector<std::string>& arguments) const {
        auto result = runner()(arguments);
        return result.output.substr(0, result.output.find('\n'));
    }

    DesktopIntegration::Setup setup(const std::string& program) const {
        return {"quillgate.desktop", program, config, home, runner()};
    }
};

}  // namespace

TEST(DesktopIntegrationTest, MakesItselfTheDefaultBrowserAndMailAppWithXdgUtils) {
    XdgTree xdg;
    xdg.installEntry();
    InterfaceFlags defaults(QString::fromStdString((xdg.dir.path / "defaults.conf").string()));
    DesktopIntegration integration(xdg.setup("/usr/bin/quillgate"), defaults);
    ASSERT_FALSE(integration.isDefaultBrowser());
    ASSERT_FALSE(integration.isDefaultMailApp());

    integration.makeDefaultBrowser();
    EXPECT_TRUE(integration.isDefaultBrowser());
    EXPECT_EQ(xdg.ask({"xdg-settings", "get", "default-web-browser"}), "quillgate.desktop");
    EXPECT_EQ(xdg.ask({"xdg-mime", "query", "default", "x-scheme-handler/http"}), "quillgate.desktop");
    EXPECT_EQ(xdg.ask({"xdg-mime", "query", "default", "x-scheme-handler/https"}), "quillgate.desktop");
    EXPECT_FALSE(integration.isDefaultMailApp());

    integration.makeDefaultMailApp();
    EXPECT_TRUE(integration.isDefaultMailApp());
    EXPECT_EQ(xdg.ask({"xdg-mime", "query", "default", "x-scheme-handler/mailto"}), "quillgate.desktop");
}

TEST(DesktopIntegrationTest, AChangeThatWentThroughCountsWhateverTheHelperSaid) {
    XdgTree xdg;
    xdg.installEntry();
    // Every "xdg-settings set" is reported stopped at its time limit; the browser's went
    // through before (a machine so busy that it ended just after), the mail app's did not.
    DesktopIntegration::Setup setup = xdg.setup("/usr/bin/quillgate");
    setup.run = [real = xdg.runner()](const std::vector<std::string>& arguments) {
        if (arguments[0] != "xdg-settings" || arguments[1] != "set") return real(arguments);
        HelperResult result;
        if (arguments[2] == "default-web-browser") result = real(arguments);
        result.exitCode = -1;
        result.error = "\"xdg-settings\" did not end within 60 seconds";
        return result;
    };
    InterfaceFlags defaults(QString::fromStdString((xdg.dir.path / "defaults.conf").string()));
    DesktopIntegration integration(std::move(setup), defaults);

    EXPECT_NO_THROW(integration.makeDefaultBrowser());
    EXPECT_TRUE(integration.isDefaultBrowser());
    // One that went through nowhere is still a failure, with the helper's text.
    EXPECT_THAT([&] { integration.makeDefaultMailApp(); },
                testing::ThrowsMessage<IntegrationError>(HasSubstr("did not end within 60 seconds")));
    EXPECT_FALSE(integration.isDefaultMailApp());
}

TEST(DesktopIntegrationTest, AFailingHelperIsShownWithItsText) {
    XdgTree xdg;  // no desktop entry of ours: xdg-settings refuses
    ModelFixture fixture;
    InterfaceFlags defaults(QString::fromStdString((xdg.dir.path / "defaults.conf").string()));
    fixture.integration = std::make_unique<DesktopIntegration>(xdg.setup("/usr/bin/quillgate"), defaults);
    AppModel& model = fixture.make();
    model.start();
    int finished = 0;
    QObject::connect(&model, &AppModel::makeDefaultFinished, [&] { ++finished; });
    model.makeDefaultBrowser();
    ASSERT_TRUE(waitFor([&] { return finished == 1; }));
    ASSERT_THAT(fixture.alerts->shown, ElementsAre(HasSubstr("failure: Could not set the default browser | ")));
    EXPECT_THAT(fixture.alerts->shown[0], HasSubstr("quillgate.desktop"));
    EXPECT_FALSE(model.services().isDefaultBrowser());
}

TEST(DesktopIntegrationTest, TheAutostartEntryIsWrittenOnceFromAnInstalledProgram) {
    XdgTree xdg;
    InterfaceFlags defaults(QString::fromStdString((xdg.dir.path / "defaults.conf").string()));
    const auto entry = xdg.config / "autostart/quillgate.desktop";

    // From a build folder: nothing, and a later installed launch still registers.
    DesktopIntegration(xdg.setup((xdg.dir.path / "build/app/quillgate").string()), defaults).registerLoginItemOnce();
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_FALSE(defaults.boolValue(InterfaceFlags::loginItemRegisteredOnce));

    DesktopIntegration installed(xdg.setup((xdg.home / ".local/bin/quillgate").string()), defaults);
    installed.registerLoginItemOnce();
    ASSERT_TRUE(std::filesystem::exists(entry));
    EXPECT_TRUE(installed.isLoginItem());
    EXPECT_TRUE(defaults.boolValue(InterfaceFlags::loginItemRegisteredOnce));
    EXPECT_THAT(readFile(entry), HasSubstr("\nExec=" + (xdg.home / ".local/bin/quillgate").string() + " --login\n"));
    const std::string validate = "desktop-file-validate '" + entry.string() + "'";
    EXPECT_EQ(std::system(validate.c_str()), 0) << validate;

    // The user switched it off: it is not registered again.
    installed.setLoginItem(false);
    EXPECT_FALSE(installed.isLoginItem());
    installed.registerLoginItemOnce();
    EXPECT_FALSE(std::filesystem::exists(entry));
    installed.setLoginItem(true);
    EXPECT_TRUE(installed.isLoginItem());
}
