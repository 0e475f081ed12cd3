/*
 * Checks how launching at login is stored as a desktop entry: the program path is escaped for the
 * Exec line, the file is written or removed, and isEnabled reads the state back from that file
 * alone. A separate policy decides from the path whether a program counts as installed.
 */
#include "Setup/AutostartEntry.hpp"
#include "Setup/StartupPolicy.hpp"
#include "support/Files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qg;
using namespace qgtest;
using testing::HasSubstr;

TEST(AutostartEntryTest, ExecQuotesOnlyWhatNeedsIt) {
    // A space or dollar sign forces quotes. A percent sign starts a field code in an Exec line, so
    // it is doubled, but needs no quotes.
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/quillgate", "/usr/bin/quillgate"},
        {"/home/a b/.local/bin/quillgate", "\"/home/a b/.local/bin/quillgate\""},
        {"/opt/q$x/quillgate", "\"/opt/q\\\\$x/quillgate\""},  // \$ inside quotes, the backslash escaped again
        {"/opt/100%/quillgate", "/opt/100%%/quillgate"},
    };
    for (const auto& [program, exec] : cases) EXPECT_EQ(AutostartEntry::execArgument(program), exec) << program;
    EXPECT_THAT(AutostartEntry::text("/usr/bin/quillgate"), HasSubstr("\nExec=/usr/bin/quillgate --login\n"));
}

TEST(AutostartEntryTest, SwitchedOnAndOffAndHiddenByTheDesktop) {
    TempDir dir;
    const auto file = AutostartEntry::file(dir.path / "config");
    EXPECT_EQ(file, dir.path / "config" / "autostart" / "quillgate.desktop");
    EXPECT_FALSE(AutostartEntry::isEnabled(file));
    AutostartEntry::set(file, "/usr/bin/quillgate", true);
    EXPECT_TRUE(AutostartEntry::isEnabled(file));
    // Hidden=true switches an entry off while its file stays, so existence alone does not mean
    // enabled.
    writeFile(file, readFile(file) + "Hidden=true\n");
    EXPECT_FALSE(AutostartEntry::isEnabled(file));
    AutostartEntry::set(file, "/usr/bin/quillgate", true);
    AutostartEntry::set(file, "/usr/bin/quillgate", false);
    EXPECT_FALSE(std::filesystem::exists(file));
    AutostartEntry::set(file, "/usr/bin/quillgate", false);  // already off
}

TEST(AutostartEntryTest, InstalledProgramLocations) {
    // The path with .. starts with /usr but leads to /home/u/quillgate, so a plain prefix test
    // would get it wrong. A bare name has no folder to judge.
    const std::pair<const char*, bool> cases[] = {
        {"/usr/bin/quillgate", true},
        {"/usr/local/bin/quillgate", true},
        {"/opt/quillgate/bin/quillgate", true},
        {"/home/u/.local/bin/quillgate", true},
        {"/home/u/src/quillgate/build/default/app/quillgate", false},
        {"/tmp/quillgate", false},
        {"/usr/../home/u/quillgate", false},
        {"quillgate", false},
    };
    for (const auto& [program, installed] : cases)
        EXPECT_EQ(StartupPolicy::isInstalledProgram(program, "/home/u"), installed) << program;
}
