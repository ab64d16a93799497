// SPDX-License-Identifier: Apache-2.0
// The columns every device record has, in the record file's order, each with the type the
// line's database reads it as: one list for the file that writes them and the delivery that
// sends them on.
#pragma once

#include <QList>

struct TRecordColumn {
    const char* Name;
    const char* SqlType;
};

extern const QList<TRecordColumn> kRecordColumns;

// A legacy row, written before devices had identities and ids, has the first columns only:
// it stops before device_sha256.
constexpr int kLegacyRecordColumns = 14;
