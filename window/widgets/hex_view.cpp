// SPDX-License-Identifier: Apache-2.0
#include "window/widgets/hex_view.h"

#include <QPainter>
#include <QScrollBar>

void THexBytes::Append(const char* data, qint64 count) {
    while (count > 0) {
        // A new chunk starts only when the last one is exactly full, so every chunk but the last
        // holds kChunkSize bytes, which the division in At relies on.
        if (mChunks.isEmpty() || mChunks.last().size() == kChunkSize) {
            mChunks.append(QByteArray());
            // Reserving the whole chunk at once lets the appends below fill it without
            // reallocating.
            mChunks.last().reserve(kChunkSize);
        }
        QByteArray& last = mChunks.last();
        // Example: with 65000 bytes in the last chunk and 2000 to add, 536 fill it and the other
        // 1464 go into a new chunk on the next pass.
        const qint64 n = qMin(count, kChunkSize - last.size());
        last.append(data, n);
        data += n;
        count -= n;
        mSize += n;
    }
}

QByteArray THexBytes::Mid(qint64 from, qint64 count) const {
    QByteArray out;
    // The end is clamped to the stored size, so a range that runs past the end yields only the
    // bytes that exist.
    for (qint64 i = from; i < qMin(from + count, mSize); ++i) out.append(char(At(i)));
    return out;
}

THexView::THexView(QWidget* parent) : QAbstractScrollArea(parent) {
    QFont mono("Monospace");
    mono.setStyleHint(QFont::TypeWriter);
    mono.setPixelSize(12);
    setFont(mono);
    // Scroll positions count rows; a row count beyond int is out of any real reach.
    verticalScrollBar()->setSingleStep(1);
}

QString THexView::OffsetText(qint64 offset) {
    // Example: offset 416 gives "0x000001A0"; an offset that needs more than eight digits is not
    // cut.
    return "0x" + QString::number(offset, 16).toUpper().rightJustified(8, '0');
}

void THexView::AppendBuffer(const QByteArray& bytes) {
    if (bytes.isEmpty()) return;
    // The index of the block's first byte is taken before appending, because the cursor and the
    // selection point at it afterwards.
    const qint64 first = mData.Size();
    mData.Append(bytes.constData(), bytes.size());
    mCursor = first;
    mSelStart = first;
    mSelLength = bytes.size();
    // The range is widened first so that setValue below is not clamped to the old maximum.
    UpdateScrollRange();
    // Example: first = 40 lies in row 2.
    const qint64 row = first / kBytesPerRow;
    QScrollBar* bar = verticalScrollBar();
    // Only a row outside the visible rows causes a scroll, and it lands on the bottom line: row 50
    // with 20 visible rows sets the bar to 31.
    if (row < bar->value() || row >= bar->value() + VisibleRows())
        bar->setValue(int(qMax<qint64>(0, row - VisibleRows() + 1)));
    viewport()->update();
}

void THexView::Clear() {
    mData.Clear();
    mCursor = mSelStart = mSelLength = 0;
    UpdateScrollRange();
    viewport()->update();
}

int THexView::RowHeight() const {
    return fontMetrics().height();
}

int THexView::VisibleRows() const {
    // At least one row, so a viewport shorter than one row still scrolls by whole rows.
    return qMax(1, viewport()->height() / RowHeight());
}

void THexView::UpdateScrollRange() {
    // The maximum is the top row that shows the last row at the bottom: 100 rows with 20 visible
    // gives 0..80; fewer rows than fit gives 0.
    verticalScrollBar()->setRange(0, int(qMax<qint64>(0, RowCount() - VisibleRows())));
    verticalScrollBar()->setPageStep(VisibleRows());
}

void THexView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRange();
}

void THexView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), palette().base());
    const int h = RowHeight();
    const int cw = fontMetrics().horizontalAdvance('0');
    const qint64 top = verticalScrollBar()->value();
    // One row beyond the visible count is painted so that a partly shown bottom row is drawn;
    // RowCount stops it at the end of the data.
    const qint64 last = qMin(RowCount(), top + VisibleRows() + 1);
    for (qint64 row = top; row < last; ++row) {
        const int y = int(row - top) * h;
        const qint64 base = row * kBytesPerRow;
        p.setPen(palette().color(QPalette::Mid));
        p.drawLine(0, y + h - 1, viewport()->width(), y + h - 1);  // grid line
        p.setPen(palette().color(QPalette::Text));
        p.drawText(0, y + fontMetrics().ascent(), OffsetText(base));
        for (int col = 0; col < kBytesPerRow && base + col < mData.Size(); ++col) {
            const qint64 i = base + col;
            // Positions are in character widths: the offset takes 10 characters and a gap, so hex
            // starts at 12, and each byte takes two digits and a space, e.g. column 5 at 27.
            const int x = (12 + col * 3) * cw;
            const bool selected = i >= mSelStart && i < mSelStart + mSelLength;
            if (selected) p.fillRect(x, y, 2 * cw, h, palette().highlight());
            p.setPen(selected ? palette().color(QPalette::HighlightedText)
                              : palette().color(QPalette::Text));
            p.drawText(x, y + fontMetrics().ascent(),
                       QString("%1").arg(mData.At(i), 2, 16, QChar('0')).toUpper());
            // Characters untranslated: each byte as its Latin-1 character, control bytes as dots.
            const quint8 b = mData.At(i);
            // The character column starts after the 16 hex cells and one more gap, at 12 + 48 + 1
            // = 61, plus the byte's column.
            p.drawText((12 + kBytesPerRow * 3 + 1 + col) * cw, y + fontMetrics().ascent(),
                       QString(b >= 0x20 && b != 0x7F ? QChar(b) : QChar('.')));
        }
    }
}
