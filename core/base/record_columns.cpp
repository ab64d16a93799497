// SPDX-License-Identifier: Apache-2.0
#include "core/base/record_columns.h"

// Legacy rows hold only the first kLegacyRecordColumns entries, started through message, so a
// column placed before device_sha256 would change what those rows' columns mean.
const QList<TRecordColumn> kRecordColumns = {
    {"started", "timestamptz"}, {"ended", "timestamptz"},   {"station", "text"},
    {"adapter", "text"},        {"result", "text"},         {"flow", "integer"},
    {"image", "text"},          {"image_bytes", "bigint"},  {"image_sha256", "text"},
    {"blocks", "integer"},      {"frames_sent", "integer"}, {"resends", "integer"},
    {"duration_s", "numeric"},  {"message", "text"},        {"device_sha256", "text"},
    {"bench", "text"},          {"record_id", "uuid"},
};
