// SPDX-License-Identifier: Apache-2.0
// The settings' keys in the real registry: what is written reads back, text in any script
// and numbers alike; a change writes only what changed and keeps values of other types;
// changes from two processes at once both land; a read sees the key whole while another
// program changes it.
#include "core/platform/windows/registry.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>

#include "child_process.h"
#include "scratch.h"

namespace {

// The longest a child may take to end or report before a test gives up on it.
constexpr int kWaitMs = 60000;

// Each test works on a key under HKEY_CURRENT_USER named with this process id, so two test
// programs running at once never share one, and TearDown deletes the whole tree even after a
// failed assertion.
class TRegistryKey : public testing::Test {
  protected:
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, WideSubKey().c_str()); }
    const std::string& Path() const { return mPath; }
    // The same key as Path(), without its root and in UTF-16 for the Win32 calls.
    std::wstring WideSubKey() const {
        return L"Software\\Vardo\\PlatformTest" + std::to_wstring(GetCurrentProcessId());
    }
    // Sets a value as another program would, of any type.
    void SetRaw(const wchar_t* name, DWORD type, const void* data, DWORD size) {
        HKEY key;
        // An ASSERT in a void helper returns only from the helper, and the calling test goes on.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, WideSubKey().c_str(), 0, nullptr, 0,
                                  KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    DWORD RawType(const wchar_t* name) {
        DWORD type = REG_NONE;
        // RRF_NOEXPAND keeps a REG_EXPAND_SZ value reported as its own type rather than expanded
        // and reported as REG_SZ, which the Folder check depends on; a missing value leaves `type`
        // at REG_NONE.
        RegGetValueW(HKEY_CURRENT_USER, WideSubKey().c_str(), name, RRF_RT_ANY | RRF_NOEXPAND,
                     &type, nullptr, nullptr);
        return type;
    }

  private:
    // The root spelt in small letters: the registry does not mind.
    std::string mPath =
        "hkey_current_user\\Software\\Vardo\\PlatformTest" + std::to_string(GetCurrentProcessId());
};

TRegistryValue Text(const std::string& name, const std::string& text) {
    TRegistryValue v;
    v.Name = name;
    v.Text = text;
    return v;
}

// Unlike Text, Number sets Type itself.
TRegistryValue Number(const std::string& name, std::uint32_t number) {
    TRegistryValue v;
    v.Name = name;
    v.Type = TRegistryValue::TType::Number;
    v.Number = number;
    return v;
}

// The value named `name`; the registry's order of values is its own.
const TRegistryValue* Find(const std::vector<TRegistryValue>& values, const std::string& name) {
    // Linear search for the first match; the pointer it returns into `values` is invalidated by
    // any later push_back or erase.
    for (const TRegistryValue& v : values)
        if (v.Name == name) return &v;
    return nullptr;
}

// Sets or replaces the value of the same name.
void Set(std::vector<TRegistryValue>& values, const TRegistryValue& value) {
    // A replaced value keeps its place in the list; a new name goes at the end.
    for (TRegistryValue& v : values)
        if (v.Name == value.Name) {
            v = value;
            return;
        }
    values.push_back(value);
}

}  // namespace

TEST_F(TRegistryKey, AMissingKeyIsMissing) {
    std::vector<TRegistryValue> values;
    // A key that was never created reads as Missing, not Failed, and its marks are "-".
    EXPECT_EQ(ReadRegistryKey(Path(), &values), TRegistryRead::Missing);
    EXPECT_EQ(RegistryKeyMarks(Path()), "-");
}

TEST_F(TRegistryKey, WhatIsWrittenReadsBack) {
    ASSERT_TRUE(ChangeRegistryKey(Path(), [](std::vector<TRegistryValue>& values) {
        // An empty name is the key's default value, and the non-Latin text checks that UTF-8
        // survives the round trip through the registry's UTF-16.
        values = {Text("Port", "COM12"), Number("CustomBaudRate", 9600), Text("Log", "串口"),
                  Text("", "default")};
    }));
    std::vector<TRegistryValue> values;
    ASSERT_EQ(ReadRegistryKey(Path(), &values), TRegistryRead::Found);
    ASSERT_EQ(values.size(), 4u);
    const TRegistryValue* port = Find(values, "Port");
    const TRegistryValue* rate = Find(values, "CustomBaudRate");
    const TRegistryValue* log = Find(values, "Log");
    const TRegistryValue* byDefault = Find(values, "");
    ASSERT_TRUE(port && rate && log && byDefault);
    EXPECT_EQ(port->Text, "COM12");
    EXPECT_EQ(rate->Type, TRegistryValue::TType::Number);
    EXPECT_EQ(rate->Number, 9600u);
    EXPECT_EQ(log->Text, "串口");
    EXPECT_EQ(byDefault->Text, "default");
}

TEST_F(TRegistryKey, AChangeKeepsValuesOfOtherTypesAndRemovesOnlyWhatItTakesAway) {
    const BYTE bytes[] = {1, 2, 3};
    const wchar_t expandable[] = L"%TEMP%\\vardo";
    SetRaw(L"Blob", REG_BINARY, bytes, sizeof bytes);
    SetRaw(L"Folder", REG_EXPAND_SZ, expandable, sizeof expandable);
    SetRaw(L"Gone", REG_SZ, L"x", 2 * sizeof(wchar_t));
    // The key is created by SetRaw before this point, so `before` holds the marks of a key that
    // exists.
    const std::string before = RegistryKeyMarks(Path());

    ASSERT_TRUE(ChangeRegistryKey(Path(), [](std::vector<TRegistryValue>& values) {
        Set(values, Text("Port", "COM4"));
        // Subtracting data() turns the pointer from Find into an index and then an iterator for
        // erase.
        values.erase(values.begin() + (Find(values, "Gone") - values.data()));
    }));
    std::vector<TRegistryValue> values;
    ASSERT_EQ(ReadRegistryKey(Path(), &values), TRegistryRead::Found);
    // Three values: Blob and Folder, which the change never touched, and the new Port.
    EXPECT_EQ(values.size(), 3u);
    ASSERT_TRUE(Find(values, "Port"));
    EXPECT_EQ(Find(values, "Port")->Text, "COM4");
    EXPECT_FALSE(Find(values, "Gone"));
    EXPECT_EQ(RawType(L"Blob"), DWORD(REG_BINARY));
    EXPECT_EQ(RawType(L"Folder"), DWORD(REG_EXPAND_SZ)) << "not written back as REG_SZ";
    EXPECT_NE(RegistryKeyMarks(Path()), before);
}

TEST_F(TRegistryKey, ChangesFromTwoProcessesAtOnceBothLand) {
    constexpr int kEach = 200;
    TScratch scratch;
    const std::string go = scratch.Path("go");
    // Each child adds to "Count" kEach times, so the total reaches 2 × 200 = 400 only when no
    // child's change overwrote the other's.
    TChildProcess first("count-in-registry", {Path(), std::to_string(kEach), go});
    TChildProcess second("count-in-registry", {Path(), std::to_string(kEach), go});
    WriteText(go, "go");
    ASSERT_EQ(first.Wait(kWaitMs), 0);
    ASSERT_EQ(second.Wait(kWaitMs), 0);
    std::vector<TRegistryValue> values;
    ASSERT_EQ(ReadRegistryKey(Path(), &values), TRegistryRead::Found);
    ASSERT_TRUE(Find(values, "Count"));
    EXPECT_EQ(Find(values, "Count")->Number, std::uint32_t(2 * kEach));
}

TEST_F(TRegistryKey, AReadSeesTheKeyWholeWhileAnotherChangesIt) {
    std::atomic<bool> done{false};
    // Values come, grow and go, as a port list does when adapters come and go.
    std::thread changer([&] {
        for (int i = 0; !done; ++i) {
            ChangeRegistryKey(Path(), [i](std::vector<TRegistryValue>& values) {
                // String lengths cycle through 0 to 3999, and odd turns add "Comes" while even
                // turns remove it, so the key's size and number of values keep changing under the
                // reads.
                Set(values, Text("Grows", std::string(std::size_t(i % 4000), 'x')));
                if (i % 2)
                    Set(values, Text("Comes", "and goes"));
                else if (const TRegistryValue* v = Find(values, "Comes"))
                    values.erase(values.begin() + (v - values.data()));
            });
        }
    });
    int failed = 0;
    for (int i = 0; i < 300; ++i) {
        std::vector<TRegistryValue> values;
        const TRegistryRead read = ReadRegistryKey(Path(), &values);
        // Missing is neither counted nor checked, since the key may not exist yet before the
        // changer's first write.
        if (read == TRegistryRead::Failed) ++failed;
        if (read == TRegistryRead::Found) {
            // Every change writes "Grows", so a Found read without it would have seen a partial
            // key.
            EXPECT_TRUE(Find(values, "Grows"));
        }
    }
    // `done` is atomic because the changer thread reads it on each turn of its loop.
    done = true;
    changer.join();
    EXPECT_EQ(failed, 0);
}

TEST_F(TRegistryKey, AnUnknownRootIsRefused) {
    std::vector<TRegistryValue> values;
    // The unknown root is refused both for a read and for a change.
    EXPECT_EQ(ReadRegistryKey("HKEY_NOWHERE\\Software", &values), TRegistryRead::Failed);
    EXPECT_FALSE(ChangeRegistryKey("HKEY_NOWHERE\\Software",
                                   [](std::vector<TRegistryValue>& v) { v = {Text("A", "b")}; }));
}
