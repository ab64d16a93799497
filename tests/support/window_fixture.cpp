// SPDX-License-Identifier: Apache-2.0
#include "support/window_fixture.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>

#include "core/base/event_loop.h"
#include "core/link/settings_file.h"
#include "support/pty_pair.h"
#include "window/link/com_combo.h"

// Each test starts with no settings file and no recorded boxes left over from the one before.
void TWindowTest::SetUp() {
    QFile::remove(TSettingsFile::DefaultPath());
    Recorder().Clear();
}

// Each window is destroyed and then its global is nulled, so nothing run later reaches a freed
// window.
void TWindowTest::TearDown() {
    mForm.reset();
    FrmMain = nullptr;
    mHtClass.reset();
    Frm_HtClass = nullptr;
    QFile::remove(TSettingsFile::DefaultPath());
}

// Frm_HtClass is published before TFrmMain is built, so it is already set while the main form is
// constructed. PumpMessages lets the events queued by show() run.
void TWindowTest::CreateWindow() {
    mHtClass = std::make_unique<TFrm_HtClass>();
    Frm_HtClass = mHtClass.get();
    mForm = std::make_unique<TFrmMain>();
    FrmMain = mForm.get();
    mForm->show();
    PumpMessages();
}

// The value name is "test" plus the file name, so /dev/pts/7 becomes "test7". A failed Modify
// fails the test.
void TWindowTest::RegisterPort(const QString& path) {
    ASSERT_TRUE(TSettingsFile().Modify([&](TRegistryFile& file) {
        TRegValue v;
        v.Name = "test" + QFileInfo(path).fileName();
        v.Text = path;
        file.CreateKey("HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM").Set(v);
    }));
}

// setCurrentIndex alone does not emit activated, which Qt emits only for a user's choice, so the
// pick is signalled by hand.
void TWindowTest::PickPort(const QString& path) {
    TComComboBox* box = mForm->ComComboBox1;
    const int index = box->findText(path);
    ASSERT_GE(index, 0) << "port not listed: " << path.toStdString();
    box->setCurrentIndex(index);
    emit box->activated(index);
}

void TWindowTest::OpenPort(const QString& path) {
    PickPort(path);
    mForm->btnSwitch->click();
    ASSERT_TRUE(mForm->ComPort->Connected());
}

// Creates the settings folder first, because the file cannot be opened inside a folder that does
// not exist.
void TWindowTest::WriteStore(const QByteArray& bytes) {
    const QString path = TSettingsFile::DefaultPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray TWindowTest::ReadStore() {
    QFile f(TSettingsFile::DefaultPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An empty memo gives an empty list rather than one empty line.
QStringList TWindowTest::LogLines() const {
    const QString text = mForm->RzMemo3->toPlainText();
    return text.isEmpty() ? QStringList() : text.split('\n');
}
