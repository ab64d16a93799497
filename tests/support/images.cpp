// SPDX-License-Identifier: Apache-2.0
#include "support/images.h"

#include <QRandomGenerator>

QByteArray RandomImage(int size) {
    QByteArray bytes(size, '\0');
    for (char& b : bytes) b = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

QByteArray Padded(QByteArray image) {
    constexpr int kBlock = 2048;
    // Pads up to the next multiple of 2048, and the outer modulo adds nothing to a size that is
    // already whole: 5000 bytes gain 1144, and 4096 gain none.
    image.append(QByteArray((kBlock - image.size() % kBlock) % kBlock, '\0'));
    return image;
}
