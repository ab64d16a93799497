// SPDX-License-Identifier: Apache-2.0
#include "support/parsed.h"

#include <gtest/gtest.h>

TFieldDef ParsedField(const QString& definition) {
    QString error;
    const std::optional<TFieldDef> field = ParseFieldDef(definition, &error);
    EXPECT_TRUE(field) << error.toStdString();
    return field.value_or(TFieldDef{});
}

TDatabaseAddress ParsedAddress(const QString& address) {
    QString error;
    const std::optional<TDatabaseAddress> parsed = ParseDatabaseAddress(address, &error);
    EXPECT_TRUE(parsed) << error.toStdString();
    return parsed.value_or(TDatabaseAddress{});
}
