// SPDX-License-Identifier: Apache-2.0
#include "core/link/settings_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>

#include "core/link/settings_store.h"

namespace {

// Path is the file's location under a config root of the temp directory, the same one DefaultPath
// gives once XDG_CONFIG_HOME points at that directory.
class SettingsFile : public ::testing::Test {
  protected:
    QString Path() const { return mDir.path() + "/Vardo/registry.reg"; }
    void WriteFile(const QByteArray& bytes) {
        // A new temporary directory has no Vardo folder, so it is made before writing.
        QDir().mkpath(mDir.path() + "/Vardo");
        QFile f(Path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray ReadFile() {
        QFile f(Path());
        // A missing or unreadable file reads as empty bytes, which the tests compare against.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Only the name and text are set; the type keeps its default, which the write test shows
    // serialized as a quoted string.
    static void SetString(TRegistryFile& file, const QString& key, const QString& name,
                          const QString& text) {
        TRegValue v;
        v.Name = name;
        v.Text = text;
        file.CreateKey(key).Set(v);
    }

    QTemporaryDir mDir;
};

}  // namespace

TEST_F(SettingsFile, DefaultPathFollowsXdgConfigHome) {
    // qputenv changes the environment of the whole test process, and it stays changed after this
    // test.
    qputenv("XDG_CONFIG_HOME", mDir.path().toUtf8());
    EXPECT_EQ(TSettingsFile::DefaultPath(), Path());
}

TEST_F(SettingsFile, MissingFileReadsEmptyAndIsCreatedOnWrite) {
    TSettingsFile store(Path());
    TRegistryFile file;
    // A file that does not exist reads as success with no keys, not as a failure.
    ASSERT_TRUE(store.Read(file));
    EXPECT_TRUE(file.Keys().isEmpty());
    ASSERT_TRUE(
        store.Modify([](TRegistryFile& f) { SetString(f, "HKEY_CURRENT_USER\\K", "A", "b"); }));
    EXPECT_TRUE(
        ReadFile().startsWith("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\K]\n"));
}

TEST_F(SettingsFile, WriteKeepsEveryOtherKeyAndValue) {
    WriteFile(
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Keep]\n\"X\"=hex(2):41,00\n"
        "\n[HKEY_LOCAL_MACHINE\\K]\n\"A\"=\"old\"\n\"B\"=dword:00000007\n");
    TSettingsFile store(Path());
    ASSERT_TRUE(
        store.Modify([](TRegistryFile& f) { SetString(f, "hkey_local_machine\\k", "a", "new"); }));
    EXPECT_EQ(ReadFile(),
              "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Keep]\n"
              "\"X\"=hex(2):41,00\n\n[HKEY_LOCAL_MACHINE\\K]\n\"A\"=\"new\"\n"
              "\"B\"=dword:00000007\n");
}

TEST_F(SettingsFile, UnparsableFileIsNeverOverwritten) {
    // Read fails on this file and Modify refuses to run, so the bytes on disk are exactly the
    // garbage written.
    const QByteArray garbage("\x01\x02 not a settings file \xff");
    WriteFile(garbage);
    TSettingsFile store(Path());
    TRegistryFile file;
    EXPECT_FALSE(store.Read(file));
    EXPECT_FALSE(
        store.Modify([](TRegistryFile& f) { SetString(f, "HKEY_CURRENT_USER\\K", "A", "b"); }));
    EXPECT_EQ(ReadFile(), garbage);
}

// Two forked processes each make 40 read-modify-write calls on their own key. Both keys end with
// all 40 values only if each Modify's read and write are not interleaved with the other process's.
TEST_F(SettingsFile, TwoProcessesSavingAtOnceBothSurvive) {
    constexpr int kWrites = 40;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        if (children[c] == 0) {
            TSettingsFile store(Path());
            bool ok = true;
            for (int i = 0; i < kWrites; ++i) {
                ok &= store.Modify([&](TRegistryFile& f) {
                    SetString(f, QString("HKEY_CURRENT_USER\\P%1").arg(c), QString("V%1").arg(i),
                              "x");
                });
            }
            // _exit leaves the child without running the test framework's or Qt's exit handlers;
            // the parent reads the result only from the exit status.
            _exit(ok ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        // A child counts as passing only if it exited normally with status 0, that is, if every
        // one of its Modify calls returned true.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    TRegistryFile file;
    ASSERT_TRUE(TSettingsFile(Path()).Read(file));
    for (int c = 0; c < 2; ++c) {
        const TRegKey* key = file.FindKey(QString("HKEY_CURRENT_USER\\P%1").arg(c));
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key->Values.size(), kWrites);
    }
}

// The store a key at a time, where it is the settings file.
TEST_F(SettingsFile, TheStoreReadsAndChangesOneKeyAndLeavesTheRest) {
    // TSettingsStore takes no path; pointing XDG_CONFIG_HOME at the temp directory makes it use
    // the file written below.
    qputenv("XDG_CONFIG_HOME", mDir.path().toUtf8());
    WriteFile("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Keep]\n\"X\"=\"y\"\n");
    TSettingsStore store;
    TRegKey key;
    // A file that parses but lacks the key gives Missing, which is distinct from Failed below.
    EXPECT_EQ(store.ReadKey("HKEY_CURRENT_USER\\K", &key), TSettingsStore::TRead::Missing);
    ASSERT_TRUE(store.ModifyKey("HKEY_CURRENT_USER\\K", [](TRegKey& k) {
        TRegValue v;
        v.Name = "A";
        v.Text = "b";
        k.Set(v);
    }));
    ASSERT_EQ(store.ReadKey("hkey_current_user\\k", &key), TSettingsStore::TRead::Found);
    ASSERT_NE(key.Find("A"), nullptr);
    EXPECT_EQ(key.Find("A")->Text, "b");
    // The new key is appended after the existing one with a blank line between; the Keep key is
    // unchanged.
    EXPECT_EQ(ReadFile(),
              "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Keep]\n\"X\"=\"y\"\n\n"
              "[HKEY_CURRENT_USER\\K]\n\"A\"=\"b\"\n");
    // The marks taken before must differ after a ModifyKey on kSerialCommKey, even though its
    // callback only removes a value named none.
    const QByteArray marks = TSettingsStore::Marks(kSerialCommKey);
    ASSERT_TRUE(store.ModifyKey(kSerialCommKey, [](TRegKey& k) { k.Remove("none"); }));
    EXPECT_NE(TSettingsStore::Marks(kSerialCommKey), marks) << "the file changed";

    // Once the file stops parsing, reading gives Failed and ModifyKey returns false, as with
    // TSettingsFile.
    WriteFile("\x01 not a settings file");
    EXPECT_EQ(store.ReadKey("HKEY_CURRENT_USER\\K", &key), TSettingsStore::TRead::Failed);
    EXPECT_FALSE(store.ModifyKey("HKEY_CURRENT_USER\\K", [](TRegKey&) {}));
}
