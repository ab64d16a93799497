// SPDX-License-Identifier: Apache-2.0
#include "tools/sim/port_registration.h"

#include <cstdio>

#include "core/link/settings_store.h"

namespace sim {

TPortRegistration::TPortRegistration(QString valueName, const QString& path)
    : mName(std::move(valueName)) {
    TRegValue value;
    value.Name = mName;
    value.Type = TRegValueType::String;
    value.Text = path;
    // Each call opens a new TSettingsStore and touches only the value named mName under
    // kSerialCommKey. The bool from ModifyKey becomes mOk.
    mOk = TSettingsStore().ModifyKey(kSerialCommKey, [&](TRegKey& key) { key.Set(value); });
}

TPortRegistration::~TPortRegistration() {
    // When the value was never set, nothing is removed, so a value of the same name that belongs
    // to someone else is left alone.
    if (!mOk) return;
    const bool removed =
        TSettingsStore().ModifyKey(kSerialCommKey, [&](TRegKey& key) { key.Remove(mName); });
    if (!removed)
        fprintf(stderr, "vardo-sim: could not remove %s from the settings store\n",
                qPrintable(mName));
}

}  // namespace sim
