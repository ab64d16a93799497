// SPDX-License-Identifier: Apache-2.0
// The window's controls at their design positions and values.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "window/frm_main.h"
#include "window/link/com_combo.h"
#include "window/widgets/hex_view.h"
#include "window/widgets/paced_text.h"
#include "window/widgets/pin_images.h"
#include "window/widgets/progress_bar.h"

namespace {

// The window, every page and the status edits share this green; the tab style sheet writes the
// same colour as #c0dcc0.
const QColor kMoneyGreen(192, 220, 192);

// Sets an absolute geometry inside the parent and hands back the same pointer with its own type,
// so a control is made, placed and stored in one expression.
template <typename Widget>
Widget* Place(Widget* w, int left, int top, int width, int height) {
    w->setGeometry(left, top, width, height);
    return w;
}

QPushButton* Button(QWidget* parent, const QString& caption, int l, int t, int w, int h) {
    return Place(new QPushButton(caption, parent), l, t, w, h);
}

// Labels default to 60 by 16, the size the hidden settings rows use.
QLabel* Label(QWidget* parent, const QString& caption, int l, int t, int w = 60, int h = 16) {
    return Place(new QLabel(caption, parent), l, t, w, h);
}

QPlainTextEdit* Memo(QWidget* parent, int l, int t, int w, int h) {
    auto* memo = Place(new QPlainTextEdit(parent), l, t, w, h);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return memo;
}

// Top 2 and height 21 fit the status panel's fixed 25 pixels; the edits only show text the window
// sets, so they are read-only.
QLineEdit* StatusEdit(QWidget* parent, const QString& text, int left, int width) {
    auto* edit = Place(new QLineEdit(text, parent), left, 2, width, 21);
    edit->setReadOnly(true);
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Base, kMoneyGreen);
    edit->setPalette(pal);
    return edit;
}

// The page is made without a parent and addTab takes it; the background is painted only because
// auto-fill is on, which is what makes the palette's green show.
QWidget* Page(QTabWidget* control, const QString& caption) {
    auto* page = new QWidget;
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, kMoneyGreen);
    page->setPalette(pal);
    control->addTab(page, caption);
    return page;
}

// Square-cornered tabs 18 pixels high; styled on the tab bar alone so the pages keep the
// window's colours.
void SquareTabs(QTabWidget* control) {
    // A style sheet on the tab widget itself would cascade into the pages and override their
    // palettes.
    control->tabBar()->setStyleSheet(
        "QTabBar::tab { height: 18px; padding: 0 10px; border: 1px solid #808080;"
        " border-bottom: none; background: #c0dcc0; }"
        "QTabBar::tab:selected { background: #ffffff; }");
}

}  // namespace

void TFrmMain::CreateControls() {
    // FormShow replaces this title at the first show.
    setWindowTitle("Vardo");
    QFont font("宋体");
    font.setPixelSize(12);
    setFont(font);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kMoneyGreen);
    setPalette(pal);
    setAutoFillBackground(true);

    // The client area is one page of a page control that shows no tab row.
    RzPageControl1 = new QTabWidget(this);
    RzPageControl1->tabBar()->hide();
    TabSheet2 = Page(RzPageControl1, "TabSheet2");
    TabSheet3 = Page(RzPageControl1, "TabSheet3");
    TabSheet3->setEnabled(false);
    RzPageControl1->setCurrentWidget(TabSheet2);
    // The page control fills the window with no margins, so the whole client area follows resizes.
    auto* whole = new QVBoxLayout(this);
    whole->setContentsMargins(0, 0, 0, 0);
    whole->addWidget(RzPageControl1);

    auto* rows = new QVBoxLayout(TabSheet2);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    auto* columns = new QHBoxLayout;
    columns->setContentsMargins(0, 0, 0, 0);
    // Stretch 1 gives the columns all the height the status bar does not take.
    rows->addLayout(columns, 1);

    // CreateLinkColumn makes RzPageControl4, so it must run before the widget is added; the two
    // page builders likewise need RzPageControl3 made first. The link column's combo boxes take
    // ComPort, which the constructor creates before CreateControls.
    CreateLinkColumn();
    columns->addWidget(RzPageControl4);
    RzPageControl3 = new QTabWidget(TabSheet2);
    RzPageControl3->setFixedWidth(810);
    columns->addWidget(RzPageControl3);
    // Both columns have fixed widths, 168 and 810; the stretch keeps them at the left when the
    // window is wider.
    columns->addStretch(1);
    CreateFirmwarePage();
    CreateHiddenPages();
    RzPageControl3->setCurrentWidget(TabSheet7);

    CreateStatusBar();
    rows->addWidget(Panel2);
}

void TFrmMain::CreateLinkColumn() {
    RzPageControl4 = new QTabWidget(TabSheet2);
    RzPageControl4->setFixedWidth(168);
    SquareTabs(RzPageControl4);
    TabSheet1 = Page(RzPageControl4, "串口接收");

    GroupBox1 = Place(new QGroupBox(TabSheet1), 0, -3, 161, 185);
    Label3 = Label(GroupBox1, "端口 port", 0, 15, 56);
    ComComboBox1 = Place(new TComComboBox(ComPort, GroupBox1), 56, 12, 97, 20);
    btnSwitch = Button(GroupBox1, "打开串口 Open Port", 13, 39, 124, 34);
    Button9 = Button(TabSheet1, "查找串口 Find Port", 14, 81, 123, 34);

    // The other settings are applied before every open but never shown.
    struct THidden {
        TComComboBox*& Box;
        TComProperty Property;
        const char* Caption;
    };
    const THidden hidden[] = {
        {ComComboBox2, TComProperty::cpBaudRate, "波特率"},
        {ComComboBox3, TComProperty::cpParity, "校验位"},
        {ComComboBox4, TComProperty::cpDataBits, "数据位"},
        {ComComboBox5, TComProperty::cpStopBits, "停止位"},
        {ComComboBox6, TComProperty::cpFlowControl, "流控制"},
    };
    // Rows go down by 22 from 120, so the five hidden rows sit at 120, 142, 164, 186 and 208, and
    // the LED labels at 230.
    int top = 120;
    for (const THidden& h : hidden) {
        Label(GroupBox1, h.Caption, 0, top)->hide();
        h.Box = Place(new TComComboBox(ComPort, GroupBox1), 56, top, 97, 20);
        h.Box->SetComProperty(h.Property);
        h.Box->hide();
        // Of the hidden boxes only the baud-rate one stays enabled.
        h.Box->setEnabled(h.Property == TComProperty::cpBaudRate);
        top += 22;
    }
    ComLed1 = Label(GroupBox1, "CTS", 0, top);
    ComLed2 = Label(GroupBox1, "DSR", 40, top);
    ComLed3 = Label(GroupBox1, "Conn", 80, top);
    for (QLabel* led : {ComLed1, ComLed2, ComLed3}) led->hide();

    CB_InfoOut = Place(new QCheckBox("打开信息输出", TabSheet1), 14, 125, 120, 20);
    CB_InfoOut->setChecked(true);
    CB_InfoOut->hide();
    Button2 = Button(TabSheet1, "清空接收缓冲区", 14, 150, 123, 25);
    Button2->hide();
}

void TFrmMain::CreateFirmwarePage() {
    SquareTabs(RzPageControl3);
    TabSheet7 = Page(RzPageControl3, "FirmWare Update");
    cxBtn_OpenFirmWare = Button(TabSheet7, "OpenFirmWare", 104, 56, 129, 49);
    cxBtn_UpdateFirmWare = Button(TabSheet7, "UpdateFirmWare", 264, 56, 129, 49);
    cxBtn_ResetCounter = Button(TabSheet7, "ResetCounter", 416, 56, 129, 49);
    RzProgressBar = Place(new TRzProgressBar(TabSheet7), 104, 128, 441, 33);
    // A button that shows the flow number: BindHandlers sends its click to the counter reset, and
    // the station's FlowNumberChanged rewrites its text as "No : n".
    cxTextEdit_FlowNo = Button(TabSheet7, "No : 0", 552, 128, 81, 33);
    RzMemo3 = Memo(TabSheet7, 104, 176, 449, 241);
    RzMemo3->setReadOnly(true);
    RzMemo3->setPlainText("Please open firmware.");
    cxButton1 = Button(TabSheet7, "Clear", 560, 176, 75, 25);

    TabSheet5 = Page(RzPageControl3, "About US");
    CnAAText1 = Place(new QLabel(TabSheet5), 48, 40, 475, 389);
    CnAAText1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    CnAAText1->setWordWrap(true);
    CnAAText1->setText(
        "<p style='font-size:20px'><b>Vardo</b></p>"
        "<p style='font-size:14px'>Firmware burning for the production and service bench.</p>"
        "<p>Open the port, choose the image, click UpdateFirmWare, and connect one device "
        "after another; each burned device is counted.</p>"
        "<p>Made by the Vardo team.<br>Questions and faults: through the project's issue "
        "tracker.</p>");
}

void TFrmMain::CreateHiddenPages() {
    TabSheet4 = Page(RzPageControl3, "Parameter setup");
    cxButton_BurnShake = Button(TabSheet4, "BurnShake", 16, 16, 90, 30);
    cxButton_BurnFile = Button(TabSheet4, "BurnFile", 116, 16, 90, 30);
    cxButton_BurnAll = Button(TabSheet4, "Burn_All", 216, 16, 90, 30);
    cxButton_Stop = Button(TabSheet4, "Stop", 316, 16, 90, 30);
    Label(TabSheet4, "FileName:", 16, 60);
    edSendFile = Place(new QLineEdit(TabSheet4), 80, 58, 400, 21);
    // BindHandlers takes edSendFile->actions().first() as the browse action, so this must stay the
    // edit's first action.
    edSendFile
        ->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition)
        ->setObjectName("edSendFileButton");
    Label(TabSheet4, "FlowNo:", 16, 90);
    // The station's DeviceStarting overwrites this with each device's count.
    cxTextEdit_No = Place(new QLineEdit("1", TabSheet4), 80, 88, 100, 21);
    Label(TabSheet4, "Progress:", 16, 120);
    RzMemo1 = Memo(TabSheet4, 80, 120, 300, 120);
    cxButton_ClearSingle = Button(TabSheet4, "Clear", 390, 120, 75, 25);
    Label(TabSheet4, "Progress:", 16, 250);
    RzMemo2 = Memo(TabSheet4, 80, 250, 300, 120);
    cxButton_ClearAll = Button(TabSheet4, "Clear", 390, 250, 75, 25);

    TabSheet6 = Page(RzPageControl3, "Data record");
    auto* records = Place(new QTabWidget(TabSheet6), 0, 0, 800, 600);
    records->tabBar()->hide();
    QWidget* recordPage = Page(records, "Data");
    auto* recordLayout = new QVBoxLayout(recordPage);
    MPHexEditorEx1 = new THexView(recordPage);
    recordLayout->addWidget(MPHexEditorEx1);

    TabSheet8 = Page(RzPageControl3, "TabSheet8");
    Panel3 = Label(TabSheet8, "发送的字符/数据", 16, 8, 200, 20);
    // Starts with hex text and hex sending checked; SendShakeRequest replaces the text only when
    // it differs.
    Memo1 = Place(new QPlainTextEdit("aa0d", TabSheet8), 16, 32, 400, 120);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setStyleSheet("QPlainTextEdit { color: white; background: black; }");
    cbsendHex = Place(new QCheckBox("十六进制发送", TabSheet8), 16, 160, 120, 20);
    cbsendHex->setChecked(true);
    btnSend = Button(TabSheet8, "手动发送", 150, 160, 90, 25);
    Button1 = Button(TabSheet8, "清空重填", 250, 160, 90, 25);

    // Of the three pages only TabSheet4's tab stays visible here, and FormShow hides that one too
    // at the first show, leaving the firmware and About pages as the only tabs a user sees.
    for (QWidget* page : {TabSheet4, TabSheet6, TabSheet8})
        RzPageControl3->setTabVisible(RzPageControl3->indexOf(page), page == TabSheet4);
}

void TFrmMain::CreateStatusBar() {
    // The status panel is a child of TabSheet2 and CreateControls adds it to the rows layout below
    // the columns; the fixed height of 25 holds the 21-pixel edits at top 2.
    Panel2 = new QWidget(TabSheet2);
    Panel2->setFixedHeight(25);
    SpeedButton1 = Place(new QToolButton(Panel2), 13, 2, 22, 22);
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setCheckable(true);
    SpeedButton1->setToolTip("固定窗体");
    // ImageList1 is filled in the constructor before CreateControls; value() gives a null pixmap,
    // so no icon, when the index is missing.
    SpeedButton1->setIcon(ImageList1.value(kPinSideImage));
    SpeedButton1->hide();
    edStatus = StatusEdit(Panel2, "STATUS:COM Port Closed", 35, 255);
    edRx = StatusEdit(Panel2, "Rx:0", 291, 100);
    edTx = StatusEdit(Panel2, "Tx:0", 392, 100);
    // ShowRxCount and ShowTxCount write through these, not to the edits directly, so the counters
    // change at a pace a person reads.
    mRxShown = new TPacedText(edRx);
    mTxShown = new TPacedText(edTx);
    // Hidden, yet BindHandlers still connects its click, which resets both counters and clears the
    // received data.
    Button5 = Button(Panel2, "计数清零", 500, 1, 80, 23);
    Button5->hide();
    Btn_Clear = Button(Panel2, "清空接收到的数据", 590, 1, 120, 23);
    Btn_Clear->hide();
}
