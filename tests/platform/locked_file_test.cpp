// SPDX-License-Identifier: Apache-2.0
// The record file's and the ledger's promises across processes: whole rows, a lock the
// system drops with a dead holder, a write on disk before the call returns, and no value
// issued twice.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "core/platform/files.h"
#include "roles.h"
#include "scratch.h"

#ifdef _WIN32
#include <io.h>
#define open _open
#define close _close
#endif

namespace {

constexpr int kWaitMs = 60000;
constexpr int kRowsEach = 150;
// Issuing is quick, so two issuers meet often enough only over many values.
constexpr int kValuesEach = 400;

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Whether another holder has the file's lock, asked without waiting.
bool LockIsHeld(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    const bool free = TryLockExclusive(fd);
    const int cause = errno;
    close(fd);
    return !free && cause == EBUSY;
}

}  // namespace

TEST(LockedFile, TwoProcessesAppendingNeverInterleaveTheirRows) {
    TScratch scratch;
    const std::string records = scratch.Path("records.csv");
    const std::string go = scratch.Path("go");
    TChildProcess first("append-rows", {records, "first", std::to_string(kRowsEach), go});
    TChildProcess second("append-rows", {records, "second", std::to_string(kRowsEach), go});
    WriteText(go, "go");
    ASSERT_EQ(first.Wait(kWaitMs), 0);
    ASSERT_EQ(second.Wait(kWaitMs), 0);

    std::set<std::string> expected;
    for (int i = 0; i < kRowsEach; ++i) {
        expected.insert(RowOf("first", i));
        expected.insert(RowOf("second", i));
    }
    const std::vector<std::string> lines = LinesOf(FileText(records));
    ASSERT_EQ(lines.size(), expected.size());
    for (const std::string& line : lines) EXPECT_EQ(expected.count(line + "\n"), 1u) << line;
}

TEST(LockedFile, AValueIssuedByOneProcessIsNotIssuedByAnother) {
    TScratch scratch;
    const std::string ledger = scratch.Path("ledger.txt");
    const std::string go = scratch.Path("go");
    TChildProcess first("issue-values", {ledger, std::to_string(kValuesEach), go});
    TChildProcess second("issue-values", {ledger, std::to_string(kValuesEach), go});
    WriteText(go, "go");
    ASSERT_EQ(first.Wait(kWaitMs), 0);
    ASSERT_EQ(second.Wait(kWaitMs), 0);

    const std::vector<std::string> lines = LinesOf(FileText(ledger));
    ASSERT_EQ(lines.size(), std::size_t(2 * kValuesEach));
    for (int i = 0; i < 2 * kValuesEach; ++i)
        EXPECT_EQ(lines[std::size_t(i)], std::to_string(i + 1));
}

TEST(LockedFile, AProcessKilledHoldingTheLockLeavesTheFileUnlocked) {
    TScratch scratch;
    const std::string records = scratch.Path("records.csv");
    const std::string ready = scratch.Path("ready");
    TChildProcess holder("hold-lock", {records, ready});
    ASSERT_TRUE(WaitFor([&] { return !FileText(ready).empty(); }, kWaitMs));
    EXPECT_TRUE(LockIsHeld(records));

    holder.Kill();
    ASSERT_TRUE(holder.Wait(kWaitMs));
    EXPECT_TRUE(WaitFor([&] { return !LockIsHeld(records); }, kWaitMs));
    TLockedFile again(records, TLockedFile::TCreate::Never);
    EXPECT_TRUE(again.IsOpen());
}

TEST(LockedFile, ARowSyncedBeforeTheWriterDiesIsInTheFile) {
    // What the system holds once Sync() returned outlives the process; that it also
    // outlives a power cut is the system's own promise for fsync and FlushFileBuffers.
    TScratch scratch;
    const std::string records = scratch.Path("records.csv");
    const std::string ready = scratch.Path("ready");
    const std::string row = RowOf("synced", 7);
    TChildProcess writer("write-synced", {records, row, ready});
    ASSERT_TRUE(WaitFor([&] { return !FileText(ready).empty(); }, kWaitMs));
    writer.Kill();
    ASSERT_TRUE(writer.Wait(kWaitMs));
    EXPECT_EQ(FileText(records), row);
}

TEST(LockedFile, TheLockIsOnTheFileThePathNamesOnceTaken) {
    TScratch scratch;
    const std::string path = scratch.Path("records.csv");
    const std::string replacement = scratch.Path("records.new");
    WriteText(replacement, "new\n");
    TFileStat waiterHeld;
    bool waiterOpen = false;
    auto holder = std::make_unique<TLockedFile>(path, TLockedFile::TCreate::WhenMissing);
    ASSERT_TRUE(holder->IsOpen());
    std::thread waiter([&] {
        TLockedFile file(path, TLockedFile::TCreate::Never);
        waiterOpen = file.IsOpen() && file.Stat(waiterHeld);
    });
    // Whenever the waiter opens, it must end up on the new file; the pause only makes it
    // likely that it is already waiting on the old file's lock when that is replaced.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Moved away first, then the new one in its place: Windows moves an open file (shared
    // for deletion) but does not replace one.
    std::error_code moved, replaced;
    std::filesystem::rename(std::filesystem::u8path(path), std::filesystem::u8path(path + ".old"),
                            moved);
    std::filesystem::rename(std::filesystem::u8path(replacement), std::filesystem::u8path(path),
                            replaced);
    holder.reset();
    waiter.join();
    ASSERT_FALSE(moved) << moved.message();
    ASSERT_FALSE(replaced) << replaced.message();
    TFileStat named;
    ASSERT_TRUE(waiterOpen);
    ASSERT_TRUE(StatPath(path, named));
    EXPECT_EQ(waiterHeld.Inode, named.Inode);
    EXPECT_EQ(waiterHeld.Size, 4);
}

TEST(LockedFile, MissingFilesAndFoldersAreNoSuchFile) {
    TScratch scratch;
    for (const std::string& path :
         {scratch.Path("missing.csv"), scratch.Path("gone/records.csv")}) {
        TLockedFile file(path, TLockedFile::TCreate::Never);
        EXPECT_FALSE(file.IsOpen()) << path;
        EXPECT_EQ(file.Error(), ENOENT) << path;
    }
    TLockedFile inMissingFolder(scratch.Path("gone/records.csv"),
                                TLockedFile::TCreate::WhenMissing);
    EXPECT_EQ(inMissingFolder.Error(), ENOENT);
}

TEST(LockedFile, CreatedTellsAFileMadeFromOneThatWasThere) {
    TScratch scratch;
    const std::string path = scratch.Path("records.csv");
    {
        TLockedFile made(path, TLockedFile::TCreate::WhenMissing);
        ASSERT_TRUE(made.IsOpen());
        EXPECT_TRUE(made.Created());
        ASSERT_TRUE(made.WriteAll("a\n", 2));
        EXPECT_TRUE(SyncFolderOf(path));
    }
    TLockedFile found(path, TLockedFile::TCreate::WhenMissing);
    EXPECT_FALSE(found.Created());
    ASSERT_TRUE(found.WriteAll("b\n", 2));
    char bytes[4] = {};
    ASSERT_TRUE(found.ReadAt(0, bytes, 4));
    EXPECT_EQ(std::string(bytes, 4), "a\nb\n");
    EXPECT_FALSE(found.ReadAt(2, bytes, 4)) << "past the end";
    ASSERT_TRUE(found.Truncate(2));
    TFileStat stat;
    ASSERT_TRUE(found.Stat(stat));
    EXPECT_EQ(stat.Size, 2);
    EXPECT_TRUE(stat.Regular);
}

TEST(PathMarks, MoveWhenTheFileChangesAndNotOtherwise) {
    TScratch scratch;
    const std::string path = scratch.Path("registry.reg");
    const std::string missing = PathMarks(path);
    WriteText(path, "one");
    const std::string written = PathMarks(path);
    EXPECT_NE(written, missing);
    EXPECT_EQ(PathMarks(path), written);
    WriteText(path, "three");
    EXPECT_NE(PathMarks(path), written);
}
