// SPDX-License-Identifier: Apache-2.0
// What tests give in the tools' own words, parsed: one that does not parse fails the test and
// stands as an empty value.
#pragma once

#include <QString>

#include "core/database/database_address.h"
#include "core/identity/field.h"

TFieldDef ParsedField(const QString& definition);
TDatabaseAddress ParsedAddress(const QString& address);
