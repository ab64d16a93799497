// SPDX-License-Identifier: Apache-2.0
// The window's construction, its lifecycle handlers, the stay-on-top toggle and the status
// bar counters.
#include "window/frm_main.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QToolButton>

#include "core/protocol/protocol.h"
#include "gui/guard.h"
#include "window/link/com_combo.h"
#include "window/size_rule.h"
#include "window/widgets/hex_view.h"
#include "window/widgets/paced_text.h"
#include "window/widgets/pin_images.h"
#include "window/widgets/progress_bar.h"

TFrmMain* FrmMain = nullptr;

namespace {

constexpr int kDesignWidth = 1000;
constexpr int kDesignHeight = 671;

// Connects a click to its handler through the guard.
template <typename Handler>
void OnClick(QAbstractButton* button, TFrmMain* form, Handler handler) {
    QObject::connect(button, &QAbstractButton::clicked, form,
                     [=] { Guarded([=] { (form->*handler)(button); }); });
}

}  // namespace

void PrepareDisplay() {
    // Most paints are a counter's few pixels, 50 a second while a handshake waits. Through
    // shared memory each costs a round trip to the X server before the next paint into the
    // same place; sent on the connection they cost less: waiting at a handshake on Xvfb took
    // 0.027 of a core per wall second with shared memory and 0.020 without.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
}

TFrmMain::TFrmMain() {
    ComPort = new TComPort(this);
    Station = new TStation(ComPort, this, this);
    tmr1 = &Station->PaceTimer();
    tmr2 = &Station->BurnTimeout();
    OpenDialog1.Filter = "*.bin";
    ImageList1 = MakeImageList();
    CreateControls();
    mBurnBar = RzProgressBar;
    BindHandlers();
    BindStation();
    resize(kDesignWidth, kDesignHeight);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    FormCreate(this);
}

TFrmMain::~TFrmMain() {
    // The port closes with the window; nothing of the window may be called back by then.
    ComPort->OnAfterOpen = nullptr;
    ComPort->OnAfterClose = nullptr;
    ComPort->OnRxChar = nullptr;
    ComPort->OnRxCharFailed = nullptr;
}

void TFrmMain::BindHandlers() {
    OnClick(SpeedButton1, this, &TFrmMain::SpeedButton1Click);
    OnClick(Button5, this, &TFrmMain::Button5Click);
    OnClick(btnSwitch, this, &TFrmMain::btnSwitchClick);
    OnClick(Button9, this, &TFrmMain::Button9Click);
    OnClick(Button2, this, &TFrmMain::Button2Click);
    OnClick(Btn_Clear, this, &TFrmMain::Btn_ClearClick);
    OnClick(btnSend, this, &TFrmMain::btnSendClick);
    OnClick(Button1, this, &TFrmMain::Button1Click);
    OnClick(cxButton_BurnShake, this, &TFrmMain::cxButton_BurnShakeClick);
    OnClick(cxButton_BurnFile, this, &TFrmMain::cxButton_BurnFileClick);
    OnClick(cxButton_BurnAll, this, &TFrmMain::cxButton_BurnAllClick);
    OnClick(cxButton_Stop, this, &TFrmMain::cxButton_StopClick);
    OnClick(cxBtn_OpenFirmWare, this, &TFrmMain::cxBtn_OpenFirmWareClick);
    OnClick(cxBtn_UpdateFirmWare, this, &TFrmMain::cxBtn_UpdateFirmWareClick);
    OnClick(cxBtn_ResetCounter, this, &TFrmMain::cxBtn_ResetCounterClick);
    OnClick(cxTextEdit_FlowNo, this, &TFrmMain::cxBtn_ResetCounterClick);
    OnClick(cxButton1, this, &TFrmMain::cxButton1Click);
    OnClick(cxButton_ClearSingle, this, &TFrmMain::cxButton_ClearSingleClick);
    OnClick(cxButton_ClearAll, this, &TFrmMain::cxButton_ClearAllClick);
    QAction* browse = edSendFile->actions().first();
    QObject::connect(browse, &QAction::triggered, this,
                     [=] { Guarded([=] { edSendFileButtonClick(edSendFile); }); });

    for (TComComboBox* box :
         {ComComboBox1, ComComboBox2, ComComboBox3, ComComboBox4, ComComboBox5, ComComboBox6})
        box->OnChange = [this](QObject* sender) { ComComboBox1Change(sender); };
    ComPort->OnAfterOpen = [this] { ComPortAfterOpen(ComPort); };
    ComPort->OnAfterClose = [this] { ComPortAfterClose(ComPort); };
    // The component itself ends event delivery on an error that escapes this handler.
    ComPort->OnRxChar = [this](TComPort* sender, int count) { ComPortRxChar(sender, count); };
    ComPort->OnRxCharFailed = [](const QString& message) {
        Dialogs().ShowErrorBox(ErrorBoxText(message));
    };
}

void TFrmMain::BindStation() {
    // Direct connections: each report takes effect before the station goes on, as when the
    // run's code wrote to the controls itself.
    TStation* s = Station;
    connect(s, &TStation::LogLine, this,
            [this](const QString& line) { RzMemo3->appendPlainText(line); });
    connect(s, &TStation::RunningChanged, this, [this](bool running) {
        cxBtn_UpdateFirmWare->setText(running ? "StopUpdate" : "UpdateFirmWare");
    });
    connect(s, &TStation::DeviceStarting, this,
            [this](qint32 count) { cxTextEdit_No->setText(QString::number(count)); });
    connect(s, &TStation::FlowNumberChanged, this,
            [this](qint32 count) { cxTextEdit_FlowNo->setText("No : " + QString::number(count)); });
    connect(s, &TStation::BurnBegun, this,
            [this](qint32 blocks) { mBurnBar->SetTotalParts(blocks); });
    connect(s, &TStation::Progress, this,
            [this](qint32 block, qint32, qint32) { mBurnBar->SetPartsComplete(block); });
    connect(s, &TStation::FrameSent, this, [this] { ShowTxCount(); });
    connect(s, &TStation::ShakeRequestEnded, this, [this] { Memo1->clear(); });
    connect(s, &TStation::Message, this, [](const QString& text) { ShowModalMessage(text); });
}

void TFrmMain::FormCreate(QObject*) {
    DiscoverPorts();
    RxCount = 0;
    TxCount = 0;
    SetProtocolConstants();
    // The flow number from 0; the station itself starts with its block address at the flash
    // base and its stop raised.
    Station->SetFlow(0);
}

void TFrmMain::FormShow(QObject*) {
    RestoreSettings();
    Station->SetCaptureLength(kCaptureOffAtShow);
    setWindowTitle("Ridel Burn Tools V1.3");
    RzPageControl3->setTabVisible(RzPageControl3->indexOf(TabSheet4), false);
}

void TFrmMain::FormResize(QObject*) {
    const QSize frame = frameGeometry().size() - geometry().size();
    const QSize outer = frameGeometry().size();
    const QSize wanted = ApplyMinimumSize(outer);
    if (wanted != outer) resize(wanted - frame);
}

void TFrmMain::FormClose(QObject*) {
    if (ComPort->Connected()) {
        // The window must be able to close even when a vanished device fails the abort.
        ComPort->ForceClosed = true;
        ComPort->SetConnected(false);
    }
    ComPort->OnAfterClose = nullptr;
    // A run still on the stack ends at its loops' next checks instead of waiting for a
    // click that can no longer come.
    Station->RaiseStopFlags();
}

bool TFrmMain::StaysOnTop() const {
    return windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void TFrmMain::SpeedButton1Click(QObject*) {
    const bool onTop = !StaysOnTop();
    // Changing the flags hides a top-level window; show it again as it was.
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (wasVisible) show();
    SpeedButton1->setChecked(onTop);
    const QPixmap glyph = ImageList1.value(onTop ? kPinTopImage : kPinSideImage);
    if (!glyph.isNull()) SpeedButton1->setIcon(glyph);
}

void TFrmMain::Button5Click(QObject*) {
    RxCount = 0;
    TxCount = 0;
    ShowRxCount(true);
    ShowTxCount(true);
    Btn_ClearClick(Button5);
}

void TFrmMain::ShowRxCount(bool now) {
    mRxShown->Set("Rx:" + QString::number(RxCount), now);
}

void TFrmMain::ShowTxCount(bool now) {
    mTxShown->Set("Tx:" + QString::number(TxCount), now);
}

void TFrmMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous() && !mShown) {
        mShown = true;
        Guarded([this] { FormShow(this); });
    }
}

void TFrmMain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Guarded([this] { FormResize(this); });
}

void TFrmMain::closeEvent(QCloseEvent* event) {
    Guarded([this] { FormClose(this); });
    event->accept();
}
