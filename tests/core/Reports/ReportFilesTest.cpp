#include "Reports/ReportFiles.hpp"

#include "support/Files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qg;
using namespace qgtest;
namespace fs = std::filesystem;

TEST(ReportFilesTest, TemporaryReportsAreWrittenIntoPrivateFoldersOfTheirOwn) {
    const auto first = ReportFiles::writeTemporary("one", "QuillGate report.txt");
    const auto second = ReportFiles::writeTemporary("two", "QuillGate report.txt");
    EXPECT_NE(first.parent_path(), second.parent_path());
    EXPECT_EQ(readFile(first), "one");
    EXPECT_EQ(readFile(second), "two");
    EXPECT_EQ(fs::status(first.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    fs::remove_all(first.parent_path());
    fs::remove_all(second.parent_path());
}

TEST(ReportFilesTest, CopiesNeverReplaceTheUsersFiles) {
    TempDir dir;
    const auto report = dir.write("tmp/QuillGate report 2026-12-14 21.30.txt", "new");
    const auto crash = dir.write("tmp/Quillgate-1.crash", "crash");
    dir.write("Downloads/QuillGate report 2026-12-14 21.30.txt", "the user's");
    const auto copies = ReportFiles::copyInto({report, dir / "tmp/missing.txt", crash}, dir / "Downloads");
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].filename(), "QuillGate report 2026-12-14 21.30 2.txt");
    EXPECT_EQ(copies[1].filename(), "Quillgate-1.crash");
    EXPECT_EQ(readFile(dir / "Downloads/QuillGate report 2026-12-14 21.30.txt"), "the user's");
    EXPECT_EQ(readFile(copies[0]), "new");
    // A second report of the same minute gets the next name.
    EXPECT_EQ(ReportFiles::copyInto({report}, dir / "Downloads").at(0).filename(),
              "QuillGate report 2026-12-14 21.30 3.txt");
}

TEST(ReportFilesTest, DownloadsFolder) {
    const fs::path home = "/home/u";
    EXPECT_EQ(ReportFiles::downloadsFolder("/home/u/Téléchargements\n", home), "/home/u/Téléchargements");
    EXPECT_EQ(ReportFiles::downloadsFolder("/home/u\n", home), "/home/u/Downloads");  // xdg-user-dir's fallback
    EXPECT_EQ(ReportFiles::downloadsFolder("relative", home), "/home/u/Downloads");
    EXPECT_EQ(ReportFiles::downloadsFolder(std::nullopt, home), "/home/u/Downloads");
}
