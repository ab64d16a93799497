// SPDX-License-Identifier: Apache-2.0
#include "board/panels/run_bar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {

// Only the first 12 hex digits of the digest are shown, after the file name and the byte count,
// e.g. "fw.bin, 65536 bytes, SHA-256 " followed by those 12 digits.
QString ImageText(const QString& path, qint64 bytes, const QByteArray& sha256) {
    return QString("%1, %2 bytes, SHA-256 %3")
        .arg(QFileInfo(path).fileName())
        .arg(bytes)
        .arg(QString::fromLatin1(sha256.toHex().left(12)));
}

}  // namespace

// Lays out one row: the image button and its label, which takes the spare width, then pace, lock
// and the two run buttons.
TRunBar::TRunBar(const TBoard& board, QWidget* parent) : QWidget(parent), mBoard(board) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    ImageButton = new QPushButton("Image...");
    ImageLabel = new QLabel("no image");
    ImageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    PaceBox = new QComboBox;
    PaceBox->addItem("fixed pace");
    PaceBox->addItem("pace by acknowledgement");
    LockBox = new QCheckBox("Lock");
    StartAllButton = new QPushButton("Start all");
    StopAllButton = new QPushButton("Stop all");
    row->addWidget(ImageButton);
    row->addWidget(ImageLabel, 1);
    row->addWidget(PaceBox);
    row->addWidget(LockBox);
    row->addWidget(StartAllButton);
    row->addWidget(StopAllButton);
}

// A run's snapshot wins, so the label matches the bytes its devices get even if the file on disk
// changes meanwhile; between runs the whole file is read and hashed again on each call.
void TRunBar::ShowImage() {
    if (const TImageSnapshot* image = mBoard.RunImage()) {
        ImageLabel->setText(ImageText(image->Path, image->Bytes.size(), image->Sha256));
        ImageLabel->setToolTip(image->Path);
        return;
    }
    const QString path = mBoard.ImagePath();
    if (path.isEmpty()) {
        ImageLabel->setText("no image");
        return;
    }
    QFile file(path);
    // A file that cannot be opened shows its name with "cannot be read", and the digest is
    // skipped.
    if (!file.open(QIODevice::ReadOnly)) {
        ImageLabel->setText(QFileInfo(path).fileName() + ": cannot be read");
        return;
    }
    const QByteArray bytes = file.readAll();
    ImageLabel->setText(
        ImageText(path, bytes.size(), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256)));
    ImageLabel->setToolTip(path);
}
