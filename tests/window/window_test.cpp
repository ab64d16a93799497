// SPDX-License-Identifier: Apache-2.0
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include "core/base/event_loop.h"
#include "core/protocol/protocol.h"
#include "support/named_case.h"
#include "support/pty_pair.h"
#include "support/window_fixture.h"
#include "window/link/com_combo.h"
#include "window/size_rule.h"
#include "window/widgets/hex_view.h"
#include "window/widgets/pin_images.h"
#include "window/widgets/progress_bar.h"

namespace {

// Collects the captions of the visible tabs, in tab order. Hidden tabs are skipped even though
// count() still includes them.
QStringList VisibleTabs(QTabWidget* pages) {
    QStringList tabs;
    for (int i = 0; i < pages->count(); ++i)
        if (pages->isTabVisible(i)) tabs << pages->tabText(i);
    return tabs;
}

}  // namespace

TEST_F(TWindowTest, StartsIdleWithTheDesignTextsAndState) {
    CreateWindow();
    TFrmMain& f = *mForm;
    EXPECT_EQ(f.windowTitle(), "Ridel Burn Tools V1.3");
    EXPECT_EQ(VisibleTabs(f.RzPageControl3), (QStringList{"FirmWare Update", "About US"}));
    EXPECT_EQ(f.RzPageControl3->currentWidget(), f.TabSheet7);
    EXPECT_EQ(VisibleTabs(f.RzPageControl4), QStringList{"串口接收"});
    EXPECT_FALSE(f.RzPageControl1->tabBar()->isVisible());
    EXPECT_EQ(f.edStatus->text(), "STATUS:COM Port Closed");
    EXPECT_EQ(f.edRx->text(), "Rx:0");
    EXPECT_EQ(f.edTx->text(), "Tx:0");
    EXPECT_EQ(LogLines(), QStringList{"Please open firmware."});
    EXPECT_EQ(f.cxTextEdit_FlowNo->text(), "No : 0");
    EXPECT_EQ(f.cxBtn_UpdateFirmWare->text(), "UpdateFirmWare");
    EXPECT_EQ(f.btnSwitch->text(), "打开串口 Open Port");
    EXPECT_EQ(f.Memo1->toPlainText(), "aa0d");
    EXPECT_TRUE(f.cbsendHex->isChecked());
    EXPECT_TRUE(f.CB_InfoOut->isChecked());
    EXPECT_EQ(f.cxTextEdit_No->text(), "1");
    // A fresh window starts with a stop already requested. Every other station flag, and SendOk,
    // starts false.
    EXPECT_TRUE(f.Station->StopRequested());
    EXPECT_FALSE(f.Station->BurnStopRequested() || f.Station->ShakeOk() || f.Station->BurnOk() ||
                 f.SendOk);
    EXPECT_EQ(f.Station->CaptureLength(), 0xFFFFFF);
    EXPECT_EQ(mForm->Station->Flow(), 0);
    // Blocks start at address 0x08004000.
    EXPECT_EQ(mForm->Station->BlockAddress(), 0x08004000u);
    EXPECT_FALSE(f.ComPort->Connected());
    // Both timers are set up with their intervals, 200 and 10000, but are not running.
    EXPECT_FALSE(f.tmr1->Enabled() || f.tmr2->Enabled());
    EXPECT_EQ(f.tmr1->Interval(), 200);
    EXPECT_EQ(f.tmr2->Interval(), 10000);
    EXPECT_EQ(f.RzProgressBar->TotalParts(), 0);
    EXPECT_EQ(f.frameGeometry().height(), 700);  // the outer size
    EXPECT_GE(f.frameGeometry().width(), 1000);
    // The window's background colour and the 12-pixel font are part of the design.
    EXPECT_EQ(f.palette().color(QPalette::Window), QColor(192, 220, 192));
    EXPECT_EQ(f.font().family(), "宋体");
    EXPECT_EQ(f.font().pixelSize(), 12);
}

TEST_F(TWindowTest, OperatorControlsSitAtTheirDesignPlaces) {
    CreateWindow();
    TFrmMain& f = *mForm;
    // The geometries are relative to each widget's parent, as placed in the design.
    EXPECT_EQ(f.cxBtn_OpenFirmWare->geometry(), QRect(104, 56, 129, 49));
    EXPECT_EQ(f.cxBtn_UpdateFirmWare->geometry(), QRect(264, 56, 129, 49));
    EXPECT_EQ(f.cxBtn_ResetCounter->geometry(), QRect(416, 56, 129, 49));
    EXPECT_EQ(f.RzProgressBar->geometry(), QRect(104, 128, 441, 33));
    EXPECT_EQ(f.cxTextEdit_FlowNo->geometry(), QRect(552, 128, 81, 33));
    EXPECT_EQ(f.RzMemo3->geometry(), QRect(104, 176, 449, 241));
    EXPECT_EQ(f.cxButton1->geometry(), QRect(560, 176, 75, 25));
    EXPECT_EQ(f.btnSwitch->geometry(), QRect(13, 39, 124, 34));
    EXPECT_EQ(f.Button9->geometry(), QRect(14, 81, 123, 34));
    EXPECT_EQ(f.RzPageControl4->width(), 168);
    EXPECT_EQ(f.RzPageControl3->width(), 810);
    EXPECT_EQ(f.Panel2->height(), 25);
    EXPECT_EQ(f.edStatus->x(), 35);
    EXPECT_EQ(f.edRx->geometry().x(), 291);
    EXPECT_EQ(f.edTx->geometry().x(), 392);
    // These controls exist but are never shown. ComComboBox1 is the only port selector left
    // visible.
    for (QWidget* hidden :
         std::initializer_list<QWidget*>{f.SpeedButton1, f.Button5, f.Btn_Clear, f.Button2,
                                         f.CB_InfoOut, f.ComComboBox2, f.ComComboBox6})
        EXPECT_FALSE(hidden->isVisible());
    EXPECT_TRUE(f.ComComboBox1->isVisible());
}

// Asked is the outer size requested, and Got is the size after the minimum rule.
struct TSizeCase {
    const char* Name;
    QSize Asked;
    QSize Got;
};

class MinimumSize : public ::testing::TestWithParam<TSizeCase> {};

TEST_P(MinimumSize, RaisesOnlyWhatIsBelowItsMinimum) {
    // Each side is raised on its own to at least 1000 by 700. For example, {800, 900} becomes
    // {1000, 900}, and the negative row rises to the full minimum.
    EXPECT_EQ(ApplyMinimumSize(GetParam().Asked), GetParam().Got);
}

INSTANTIATE_TEST_SUITE_P(Cases, MinimumSize,
                         ::testing::Values(TSizeCase{"TooLow", {1200, 500}, {1200, 700}},
                                           TSizeCase{"TooNarrow", {800, 900}, {1000, 900}},
                                           TSizeCase{"Both", {10, 10}, {1000, 700}},
                                           TSizeCase{"AtMinimum", {1000, 700}, {1000, 700}},
                                           TSizeCase{"Negative", {-5, -5}, {1000, 700}},
                                           TSizeCase{"Large", {1600, 1200}, {1600, 1200}}),
                         RowName());

TEST_F(TWindowTest, ResizingBelowTheMinimumIsRaised) {
    CreateWindow();
    // The rule works on the outer size, frame included.
    const QSize frame = mForm->frameGeometry().size() - mForm->size();
    // Subtracting the frame makes the outer size equal to the size asked for.
    mForm->resize(QSize(1200, 500) - frame);
    // The resize takes effect only once events are processed, so the check waits for it.
    PumpMessages();
    EXPECT_EQ(mForm->frameGeometry().size(), QSize(1200, 700));
    mForm->resize(QSize(800, 900) - frame);
    PumpMessages();
    EXPECT_EQ(mForm->frameGeometry().size(), QSize(1000, 900));
    mForm->resize(QSize(1000, 700) - frame);
    PumpMessages();
    EXPECT_EQ(mForm->frameGeometry().size(), QSize(1000, 700));
}

TEST_F(TWindowTest, StayOnTopToggles) {
    CreateWindow();
    TFrmMain& f = *mForm;
    f.SpeedButton1->click();
    EXPECT_TRUE(f.StaysOnTop());
    EXPECT_TRUE(f.SpeedButton1->isChecked());
    // Qt hides a top-level widget when its window flags change, so the window must be shown again.
    EXPECT_TRUE(f.isVisible());
    // The button's icon is compared as an image against the pinned entry of ImageList1, and after
    // the second click against the side entry.
    EXPECT_EQ(f.SpeedButton1->icon().pixmap(16, 16).toImage(),
              f.ImageList1[kPinTopImage].toImage());
    f.SpeedButton1->click();
    EXPECT_FALSE(f.StaysOnTop());
    EXPECT_FALSE(f.SpeedButton1->isChecked());
    EXPECT_EQ(f.SpeedButton1->icon().pixmap(16, 16).toImage(),
              f.ImageList1[kPinSideImage].toImage());
    EXPECT_EQ(f.windowTitle(), "Ridel Burn Tools V1.3");
}

TEST_F(TWindowTest, CounterResetZeroesBothCountersAndEmptiesTheHexView) {
    CreateWindow();
    TFrmMain& f = *mForm;
    f.RxCount = 40960;
    f.TxCount = 7;
    mForm->Station->SetFlow(3);
    f.Station->SetCaptureLength(0);
    // With the capture length at 0, this puts 12 bytes of 0x85 in the capture.
    f.Station->Capture(QByteArray(12, '\x85'));
    f.MPHexEditorEx1->AppendBuffer("abc");
    // Button5 zeroes the Rx and Tx captions and empties the hex view. The flow number and the
    // capture stay as they were.
    f.Button5->click();
    EXPECT_EQ(f.edRx->text(), "Rx:0");
    EXPECT_EQ(f.edTx->text(), "Tx:0");
    EXPECT_EQ(f.MPHexEditorEx1->Data().Size(), 0);
    EXPECT_EQ(mForm->Station->Flow(), 3);
    EXPECT_EQ(f.Station->CaptureLength(), 12);
    EXPECT_EQ(f.Station->CaptureBuffer()[0], 0x85);
}

TEST_F(TWindowTest, ClosingWithThePortOpenClosesItThenDetachesTheAfterCloseEvent) {
    TPtyPair device;
    RegisterPort(device.Path());
    CreateWindow();
    OpenPort(device.Path());
    EXPECT_EQ(mForm->btnSwitch->text(), "关闭串口 Close Port");
    mForm->close();
    EXPECT_FALSE(mForm->ComPort->Connected());
    EXPECT_EQ(mForm->btnSwitch->text(), "打开串口 Open Port");
    EXPECT_EQ(mForm->edStatus->text(), "STATUS:COM Port Closed");
    // After closing, the port's after-close handler is no longer set.
    EXPECT_FALSE(mForm->ComPort->OnAfterClose);
}

TEST(HexView, AppendSelectsTheNewBytesAndClearEmptiesIt) {
    THexView view(nullptr);
    // An empty append adds nothing.
    view.AppendBuffer("");
    EXPECT_EQ(view.Data().Size(), 0);
    view.AppendBuffer("abcd");
    view.AppendBuffer("ef");
    EXPECT_EQ(view.Data().Size(), 6);
    EXPECT_EQ(view.Data().Mid(0, 6), "abcdef");
    // Each append selects the bytes it added. After "abcd" and "ef", the cursor and the selection
    // start at 4, and the selection is 2 bytes long.
    EXPECT_EQ(view.CursorPosition(), 4);
    EXPECT_EQ(view.SelectionStart(), 4);
    EXPECT_EQ(view.SelectionLength(), 2);
    view.Clear();
    EXPECT_EQ(view.Data().Size(), 0);
    EXPECT_EQ(view.CursorPosition(), 0);
    EXPECT_EQ(view.SelectionLength(), 0);
}

TEST(HexView, KeepsBytesAcrossChunksInOrder) {
    THexBytes bytes;
    QByteArray all;
    // There are 300 pieces of 1000 to 1299 bytes, 344850 bytes in all, enough to span several
    // chunks.
    for (int i = 0; i < 300; ++i) {
        QByteArray piece(1000 + i, char(i));
        bytes.Append(piece.constData(), piece.size());
        all += piece;
    }
    ASSERT_EQ(bytes.Size(), all.size());
    for (qint64 i :
         {qint64(0), THexBytes::kChunkSize - 1, THexBytes::kChunkSize, qint64(all.size() - 1)})
        EXPECT_EQ(bytes.At(i), quint8(all[i])) << i;
}

TEST(HexView, OffsetsAreUpperCaseHexWithPrefix) {
    EXPECT_EQ(THexView::OffsetText(0), "0x00000000");
    // The text is always 8 zero-padded uppercase digits after "0x".
    EXPECT_EQ(THexView::OffsetText(0xABCDE0), "0x00ABCDE0");
}

TEST(ProgressBar, ShowsCompletedOverTotalAsARoundedPercentage) {
    TRzProgressBar bar(nullptr);
    bar.SetTotalParts(3);
    bar.SetPartsComplete(1);
    // The value is rounded to the nearest whole percent: 1 of 3 is 33.3, shown as 33, and 2 of 3
    // is 66.7, shown as 67.
    EXPECT_EQ(bar.value(), 33);
    bar.SetPartsComplete(2);
    EXPECT_EQ(bar.value(), 67);
    bar.SetPartsComplete(5);  // above the total shows as the total
    EXPECT_EQ(bar.value(), 100);
    bar.SetTotalParts(3);  // same total: completed kept
    EXPECT_EQ(bar.PartsComplete(), 5);
    bar.SetTotalParts(4);  // new total: completed reset
    EXPECT_EQ(bar.PartsComplete(), 0);
    EXPECT_EQ(bar.value(), 0);
}

TEST(ProgressBar, ShowsWhatTheStylePaintsForEachValue) {
    QWidget page;
    page.setAutoFillBackground(true);
    QPalette colours = page.palette();
    colours.setColor(QPalette::Window, QColor(192, 220, 192));
    page.setPalette(colours);
    page.resize(500, 110);
    // The custom bar and a plain QProgressBar sit on the same page with the same colour, so each
    // value can be compared pixel for pixel.
    TRzProgressBar bar(&page);
    bar.setGeometry(10, 10, 441, 33);
    QProgressBar plain(&page);
    plain.setRange(0, 100);
    plain.setGeometry(10, 60, 441, 33);
    page.show();
    // The page is grabbed only once it is exposed; before that the grab could hold nothing
    // painted.
    ASSERT_TRUE(WaitFor([&] { return page.windowHandle() && page.windowHandle()->isExposed(); }));
    bar.SetTotalParts(32);
    // Values painted afresh, painted again, and prepared ahead while the loop waits.
    for (int complete : {1, 2, 2, 3, 31, 32, 1, 2}) {
        bar.SetPartsComplete(complete);
        // The plain bar gets the same rounded value, which makes it the reference for what the
        // style paints.
        plain.setValue(bar.value());
        // The events are run so both bars can repaint before the grab.
        RunEventsFor(30);
        const QImage shot = page.screen()->grabWindow(page.winId()).toImage();
        EXPECT_EQ(shot.copy(bar.geometry()), shot.copy(plain.geometry())) << complete;
    }
}

namespace {
// Counts the bars it paints; a style of no known name, as a third party's would be.
class TCountingStyle : public QProxyStyle {
  public:
    // Wraps the Fusion style, and its class name is not a known style name.
    TCountingStyle() : QProxyStyle(QStyleFactory::create("fusion")) {}
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        // Counts each bar drawn. The counter is mutable because drawControl is const.
        if (element == CE_ProgressBar) ++Bars;
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    mutable int Bars = 0;
};

struct TPaintCounter : QObject {
    // Counts paint events and returns false, so every event still reaches the bar.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++Paints;
        return false;
    }
    int Paints = 0;
};
}  // namespace

TEST(ProgressBar, ANewValueIsPaintedSoonAfterTheCallNotInsideIt) {
    QWidget page;
    page.resize(500, 60);
    TRzProgressBar bar(&page);
    bar.setGeometry(10, 10, 441, 33);
    page.show();
    ASSERT_TRUE(WaitFor([&] { return page.windowHandle() && page.windowHandle()->isExposed(); }));
    bar.SetTotalParts(4);
    // The paint for the new total is let to finish before counting starts.
    RunEventsFor(30);
    TPaintCounter counter;
    bar.installEventFilter(&counter);
    bar.SetPartsComplete(1);
    EXPECT_EQ(bar.value(), 25);
    EXPECT_EQ(counter.Paints, 0);  // QProgressBar alone would have painted here
    EXPECT_TRUE(WaitFor([&] { return counter.Paints > 0; }, 1000));
    RunEventsFor(30);
    // Exactly one paint comes after the new value.
    EXPECT_EQ(counter.Paints, 1);
}

TEST(ProgressBar, AStyleOfNoKnownNameIsAskedToPaintEveryTime) {
    // It may animate the bar, which a kept image would freeze.
    QWidget page;
    page.setAutoFillBackground(true);
    page.resize(500, 60);
    TCountingStyle style;
    TRzProgressBar bar(&page);
    bar.setStyle(&style);
    bar.setGeometry(10, 10, 441, 33);
    page.show();
    ASSERT_TRUE(WaitFor([&] { return page.windowHandle() && page.windowHandle()->isExposed(); }));
    bar.SetTotalParts(32);
    bar.SetPartsComplete(5);
    RunEventsFor(30);
    const int before = style.Bars;
    // repaint paints at once, so three calls must ask the style three times, with no kept image
    // reused.
    for (int i = 0; i < 3; ++i) bar.repaint();
    EXPECT_EQ(style.Bars - before, 3);
}
