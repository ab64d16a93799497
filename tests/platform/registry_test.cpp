// SPDX-License-Identifier: Apache-2.0
// The settings' keys in the real registry: what is written reads back, text in any script
// and numbers alike; a value of a type the tool does not know survives a write; a removal
// takes only what it names.
#include "core/platform/windows/registry.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace {

class TRegistryKey : public testing::Test {
  protected:
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, WideSubKey().c_str()); }
    const std::string& Path() const { return mPath; }
    std::wstring WideSubKey() const {
        return L"Software\\Vardo\\PlatformTest" + std::to_wstring(GetCurrentProcessId());
    }

  private:
    std::string mPath =
        "hkey_current_user\\Software\\Vardo\\PlatformTest" + std::to_string(GetCurrentProcessId());
};

TRegistryValue Text(const std::string& name, const std::string& text) {
    TRegistryValue v;
    v.Name = name;
    v.Text = text;
    return v;
}

TRegistryValue Number(const std::string& name, std::uint32_t number) {
    TRegistryValue v;
    v.Name = name;
    v.Type = TRegistryValue::TType::Number;
    v.Number = number;
    return v;
}

// The value named `name`; the registry's order of values is its own.
const TRegistryValue* Find(const std::vector<TRegistryValue>& values, const std::string& name) {
    for (const TRegistryValue& v : values)
        if (v.Name == name) return &v;
    return nullptr;
}

}  // namespace

TEST_F(TRegistryKey, AMissingKeyIsMissing) {
    std::vector<TRegistryValue> values;
    EXPECT_EQ(ReadRegistryKey(Path(), &values), TRegistryRead::Missing);
    EXPECT_EQ(RegistryKeyMarks(Path()), "-");
}

TEST_F(TRegistryKey, WhatIsWrittenReadsBack) {
    ASSERT_TRUE(WriteRegistryKey(Path(),
                                 {Text("Port", "COM12"), Number("CustomBaudRate", 9600),
                                  Text("Log", "串口"), Text("", "default")},
                                 {}));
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

TEST_F(TRegistryKey, AValueOfAnotherTypeSurvivesAWriteAndARemovalTakesOnlyItsName) {
    ASSERT_TRUE(WriteRegistryKey(Path(), {Text("Port", "COM3"), Text("Gone", "x")}, {}));
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, WideSubKey().c_str(), 0, KEY_SET_VALUE, &key),
              ERROR_SUCCESS);
    const BYTE bytes[] = {1, 2, 3};
    ASSERT_EQ(RegSetValueExW(key, L"Blob", 0, REG_BINARY, bytes, sizeof bytes), ERROR_SUCCESS);
    RegCloseKey(key);
    const std::string before = RegistryKeyMarks(Path());

    ASSERT_TRUE(WriteRegistryKey(Path(), {Text("Port", "COM4")}, {"Gone", "NeverThere"}));
    std::vector<TRegistryValue> values;
    ASSERT_EQ(ReadRegistryKey(Path(), &values), TRegistryRead::Found);
    ASSERT_EQ(values.size(), 2u);
    const TRegistryValue* port = Find(values, "Port");
    const TRegistryValue* blob = Find(values, "Blob");
    ASSERT_TRUE(port && blob);
    EXPECT_EQ(port->Text, "COM4");
    EXPECT_EQ(blob->Type, TRegistryValue::TType::Other);
    EXPECT_NE(RegistryKeyMarks(Path()), before);
}

TEST_F(TRegistryKey, AnUnknownRootIsRefused) {
    std::vector<TRegistryValue> values;
    EXPECT_EQ(ReadRegistryKey("HKEY_NOWHERE\\Software", &values), TRegistryRead::Failed);
    EXPECT_FALSE(WriteRegistryKey("HKEY_NOWHERE\\Software", {Text("A", "b")}, {}));
}
