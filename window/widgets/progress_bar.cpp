// SPDX-License-Identifier: Apache-2.0
#include "window/widgets/progress_bar.h"

#include <QEvent>
#include <QLocale>
#include <QPaintEngine>
#include <QPainter>
#include <QStyleOptionProgressBar>
#include <cmath>

namespace {
// The next value's image is prepared once the burn's pass is over and it waits for its pace,
// not in the pass's own dispatch right after the bar has changed.
constexpr int kPrepareDelayMs = 5;
// QProgressBar paints a new value at once, inside the call; on a burn that falls between the
// end of the pace and the next frame, and on a real display it includes sending the pixels to
// the display server. The new value is painted this much later, inside the pace wait and
// well within a display frame.
constexpr int kPaintDelayMs = 3;
// Far more than the values one run shows; only a change of looks or size empties it otherwise.
constexpr int kMaxImages = 128;
}  // namespace

TRzProgressBar::TRzProgressBar(QWidget* parent) : QProgressBar(parent) {
    setRange(0, 100);
    setTextVisible(true);
    mPrepare.setSingleShot(true);
    mPrepare.setInterval(kPrepareDelayMs);
    QObject::connect(&mPrepare, &QTimer::timeout, this, [this] { PrepareNext(); });
    mPaintLater.setSingleShot(true);
    mPaintLater.setInterval(kPaintDelayMs);
    QObject::connect(&mPaintLater, &QTimer::timeout, this, [this] { setUpdatesEnabled(true); });
    Show();
}

void TRzProgressBar::SetTotalParts(int total) {
    if (total == mTotal) return;
    mTotal = total;
    mComplete = 0;
    Show();
}

void TRzProgressBar::SetPartsComplete(int complete) {
    mComplete = complete;
    Show();
    if (mComplete < mTotal) mPrepare.start();
}

int TRzProgressBar::ValueFor(int complete) const {
    if (mTotal <= 0) return 0;
    return int(std::lround(100.0 * qBound(0, complete, mTotal) / mTotal));
}

void TRzProgressBar::Show() {
    const int shown = ValueFor(mComplete);
    if (shown == value()) return;
    // Updates are held until the timer enables them again, which repaints the bar.
    setUpdatesEnabled(false);
    mPaintLater.start();
    setValue(shown);
}

QString TRzProgressBar::TextFor(int value) const {
    // As QProgressBar words its text for a value of its 0..100 range.
    QLocale numbers = locale();
    numbers.setNumberOptions(numbers.numberOptions() | QLocale::OmitGroupSeparator);
    QString text = format();
    text.replace("%m", numbers.toString(maximum()));
    text.replace("%v", numbers.toString(value));
    text.replace("%p", numbers.toString(value));
    return text;
}

bool TRzProgressBar::StyleKeepsStill() const {
    // Styles that animate a bar (a moving glow) would show a frozen frame; an image cannot
    // cover a fractional device pixel at the edge as the style's own painting does.
    const qreal ratio = devicePixelRatioF();
    if (ratio != std::floor(ratio)) return false;
    const QString name = style()->name();
    return name.compare("fusion", Qt::CaseInsensitive) == 0 ||
           name.compare("windows", Qt::CaseInsensitive) == 0;
}

bool TRzProgressBar::Beneath(QColor& colour) const {
    const QWidget* page = parentWidget();
    if (!page || !page->autoFillBackground() || autoFillBackground()) return false;
    const QBrush fill = page->palette().brush(page->backgroundRole());
    if (fill.style() != Qt::SolidPattern || !fill.isOpaque()) return false;
    colour = fill.color();
    return true;
}

TRzProgressBar::TImage TRzProgressBar::Render(int value, QImage::Format format,
                                              const QColor& beneath) const {
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    option.progress = value;
    option.text = TextFor(value);
    const qreal ratio = devicePixelRatio();
    TImage image{QImage(size() * ratio, format), option.text, option.state};
    image.Pixels.setDevicePixelRatio(ratio);
    image.Pixels.fill(beneath);
    // Set up as a painter on the widget itself would be.
    QPainter painter(&image.Pixels);
    painter.setPen(palette().color(foregroundRole()));
    painter.setBackground(palette().brush(backgroundRole()));
    painter.setFont(font());
    painter.setLayoutDirection(layoutDirection());
    style()->drawControl(QStyle::CE_ProgressBar, &option, &painter, this);
    return image;
}

void TRzProgressBar::paintEvent(QPaintEvent* event) {
    // Only on an image, over one colour, does a kept image match what the style would paint
    // there; elsewhere (a grab into a pixmap, for one) the style paints.
    QPainter painter(this);
    const QPaintDevice* target = painter.paintEngine()->paintDevice();
    QColor beneath;
    if (!target || target->devType() != QInternal::Image || !StyleKeepsStill() ||
        !Beneath(beneath)) {
        painter.end();
        QProgressBar::paintEvent(event);
        return;
    }
    const QImage::Format format = static_cast<const QImage*>(target)->format();
    if (format != mFormat || beneath != mBeneath) {
        mImages.clear();
        mFormat = format;
        mBeneath = beneath;
    }
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    auto found = mImages.find(value());
    if (found == mImages.end() || found->Text != option.text || found->State != option.state) {
        if (mImages.size() >= kMaxImages) mImages.clear();
        found = mImages.insert(value(), Render(value(), mFormat, beneath));
    }
    painter.drawImage(0, 0, found->Pixels);
}

void TRzProgressBar::PrepareNext() {
    QColor beneath;
    const int next = ValueFor(mComplete + 1);
    if (mFormat == QImage::Format_Invalid || !StyleKeepsStill() || !Beneath(beneath) ||
        beneath != mBeneath || mImages.contains(next))
        return;
    if (mImages.size() >= kMaxImages) mImages.clear();
    mImages.insert(next, Render(next, mFormat, beneath));
}

void TRzProgressBar::changeEvent(QEvent* event) {
    // Style, palette, font, enabled state, activation, direction: any change of looks.
    mImages.clear();
    QProgressBar::changeEvent(event);
}

void TRzProgressBar::resizeEvent(QResizeEvent* event) {
    mImages.clear();
    QProgressBar::resizeEvent(event);
}
