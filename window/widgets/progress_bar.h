// SPDX-License-Identifier: Apache-2.0
// A progress bar counted in parts: it shows completed/total as a rounded percentage.
#pragma once

#include <QHash>
#include <QImage>
#include <QProgressBar>
#include <QStyle>
#include <QTimer>

class TRzProgressBar : public QProgressBar {
  public:
    explicit TRzProgressBar(QWidget* parent);

    int TotalParts() const { return mTotal; }
    // A total that differs from the present one resets the completed count to 0.
    void SetTotalParts(int total);
    int PartsComplete() const { return mComplete; }
    // A count above the total shows as the total.
    void SetPartsComplete(int complete);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // The bar at one value as the style paints it, over the colour of the page beneath.
    struct TImage {
        QImage Pixels;
        QString Text;
        QStyle::State State;
    };

    void Show();
    int ValueFor(int complete) const;
    QString TextFor(int value) const;
    // Whether the style paints the bar the same each time, whole pixels only: a kept image
    // can stand for it.
    bool StyleKeepsStill() const;
    // The colour the bar is painted over; false when the page beneath is not one colour.
    bool Beneath(QColor& colour) const;
    TImage Render(int value, QImage::Format format, const QColor& beneath) const;
    void PrepareNext();

    int mTotal = 0;
    int mComplete = 0;
    // Painting the bar through the style takes most of a millisecond, between the end of a
    // burn's pace and its next frame; so the images of the values shown, and of the next one,
    // are kept for the present size and looks.
    QHash<int, TImage> mImages;
    QImage::Format mFormat = QImage::Format_Invalid;  // of the surface last painted on
    QColor mBeneath;
    QTimer mPrepare;
    QTimer mPaintLater;
};
