// SPDX-License-Identifier: Apache-2.0
#include "window/size_rule.h"

namespace {
constexpr int kMinOuterHeight = 700;
constexpr int kMinOuterWidth = 1000;
}  // namespace

QSize ApplyMinimumSize(QSize outer) {
    // Each side is checked on its own: an outer size 1200 wide and 500 high becomes 1200 by 700.
    if (outer.height() < kMinOuterHeight) outer.setHeight(kMinOuterHeight);
    if (outer.width() < kMinOuterWidth) outer.setWidth(kMinOuterWidth);
    return outer;
}
