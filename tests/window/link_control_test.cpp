// SPDX-License-Identifier: Apache-2.0
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "core/link/settings_file.h"
#include "support/pty_pair.h"
#include "support/window_fixture.h"
#include "window/link/com_combo.h"

namespace {

// The header line that begins a settings file in registry-export form. Tests prepend it to the
// keys they write.
const QByteArray kStoreHead = "Windows Registry Editor Version 5.00\n\n";

class LinkControl : public TWindowTest {
  protected:
    // The port is registered before the window exists, so the discovery at start already lists it.
    void StartWithDevice() {
        RegisterPort(mDevice.Path());
        CreateWindow();
    }
    // Distinct markers separate an unreadable file from a missing key or value. An empty string
    // means the value exists and is empty.
    QString SavedPort() {
        TRegistryFile file;
        if (!TSettingsFile().Read(file)) return "<unreadable>";
        const TRegKey* key = file.FindKey("HKEY_LOCAL_MACHINE\\Software\\Selvik\\ComPort");
        const TRegValue* port = key ? key->Find("Port") : nullptr;
        return port ? port->Text : "<none>";
    }

    TPtyPair mDevice;
};

}  // namespace

// Covers the whole cycle: discovery lists the port, the pick and click open it, and the settings
// are stored. A second click then closes the port and changes the caption and status back.
TEST_F(LinkControl, RegisteredDeviceIsListedPickedOpenedAndItsSettingsSaved) {
    StartWithDevice();
    TFrmMain& f = *mForm;
    EXPECT_EQ(f.ComComboBox1->ComProperty(), TComProperty::cpPort);
    EXPECT_EQ(f.ComComboBox1->Text(), "");  // "COM1" is not among the ports
    OpenPort(mDevice.Path());
    EXPECT_EQ(f.btnSwitch->text(), "关闭串口 Close Port");
    // Status text is the port path followed by "Open", baud, data bits, stop bits and parity.
    EXPECT_EQ(f.edStatus->text(), "STATUS:" + mDevice.Path() + " Open 57600 8 1 None");
    // The open stores all six link values under one key, in this order, and the SERIALCOMM key
    // survives the rewrite.
    EXPECT_TRUE(ReadStore().contains(
        "[HKEY_LOCAL_MACHINE\\Software\\Selvik\\ComPort]\n\"Port\"=\"" + mDevice.Path().toUtf8() +
        "\"\n\"BaudRate\"=\"57600\"\n\"StopBits\"=\"1\"\n\"DataBits\"=\"8\"\n\"Parity\"=\"None\"\n"
        "\"FlowControl\"=\"None\"\n"));
    EXPECT_TRUE(ReadStore().contains("[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]"));

    f.btnSwitch->click();
    EXPECT_FALSE(f.ComPort->Connected());
    EXPECT_EQ(f.btnSwitch->text(), "打开串口 Open Port");
    EXPECT_EQ(f.edStatus->text(), "STATUS:COM Port Closed");
    EXPECT_TRUE(Recorder().Messages.isEmpty());
}

// The stored port name is overwritten behind the window's back. If the closing click did not save,
// SavedPort would return "overwritten".
TEST_F(LinkControl, ClickThatClosesAlsoSaves) {
    StartWithDevice();
    OpenPort(mDevice.Path());
    ASSERT_TRUE(TSettingsFile().Modify([](TRegistryFile& file) {
        TRegValue v;
        v.Name = "Port";
        v.Text = "overwritten";
        file.CreateKey("HKEY_LOCAL_MACHINE\\Software\\Selvik\\ComPort").Set(v);
    }));
    mForm->btnSwitch->click();
    EXPECT_EQ(SavedPort(), mDevice.Path());
}

// With no pick, the click still stores settings, with an empty port name, before the open fails
// with the not-found message.
TEST_F(LinkControl, NothingPickedWritesAnEmptyPortNameAndFailsWithTheMessage) {
    StartWithDevice();
    mForm->btnSwitch->click();
    EXPECT_FALSE(mForm->ComPort->Connected());
    EXPECT_EQ(SavedPort(), "");
    EXPECT_EQ(Recorder().Messages, QStringList{"没有找到串口！"});
    EXPECT_EQ(mForm->edStatus->text(), "STATUS:COM Port Closed");
}

// Settings written before the window is created are restored at start. With the box set to cpNone
// the restored port name survives to the click and opens.
TEST_F(LinkControl, PortBoxWithoutPortsKeepsTheRestoredName) {
    WriteStore(kStoreHead + "[HKEY_LOCAL_MACHINE\\Software\\Selvik\\ComPort]\n\"Port\"=\"" +
               mDevice.Path().toUtf8() + "\"\n");
    CreateWindow();
    // As discovery leaves it when it finds nothing: the box applies nothing.
    mForm->ComComboBox1->SetComProperty(TComProperty::cpNone);
    mForm->btnSwitch->click();
    EXPECT_TRUE(mForm->ComPort->Connected());
    EXPECT_EQ(mForm->ComPort->Settings().Port, mDevice.Path());
}

// With no stored name and a box that applies nothing, the click tries "COM1", stores that name,
// and fails.
TEST_F(LinkControl, PortBoxWithoutPortsAndNothingRestoredTriesCom1) {
    CreateWindow();
    mForm->ComComboBox1->SetComProperty(TComProperty::cpNone);
    mForm->btnSwitch->click();
    EXPECT_FALSE(mForm->ComPort->Connected());
    EXPECT_EQ(SavedPort(), "COM1");
    EXPECT_EQ(Recorder().Messages, QStringList{"没有找到串口！"});
}

// Button9 lists ports again: the newly registered one appears, and the selection and open link
// stay on the first device.
TEST_F(LinkControl, FindPortRelistsAndReselectsWithoutTouchingTheLink) {
    StartWithDevice();
    OpenPort(mDevice.Path());
    TPtyPair second;
    RegisterPort(second.Path());
    mForm->Button9->click();
    EXPECT_GE(mForm->ComComboBox1->findText(second.Path()), 0);
    EXPECT_EQ(mForm->ComComboBox1->Text(), mDevice.Path());
    EXPECT_TRUE(mForm->ComPort->Connected());
}

// Clearing the SERIALCOMM values and listing again leaves the box still in port mode but without
// the device. The next click then finds no port.
TEST_F(LinkControl, RemovedAdaptersLeaveTheBoxEmptyAndTheButtonFails) {
    StartWithDevice();
    PickPort(mDevice.Path());
    ASSERT_TRUE(TSettingsFile().Modify([](TRegistryFile& file) {
        TRegKey& key = file.CreateKey("HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM");
        key.Values.clear();
    }));
    mForm->Button9->click();
    EXPECT_EQ(mForm->ComComboBox1->ComProperty(), TComProperty::cpPort);
    EXPECT_LT(mForm->ComComboBox1->findText(mDevice.Path()), 0);
    mForm->btnSwitch->click();
    EXPECT_FALSE(mForm->ComPort->Connected());
    EXPECT_EQ(Recorder().Messages, QStringList{"没有找到串口！"});
}

// Picking a different port while one is open reopens the link on the new path. One byte written to
// the link is then read back from the second pair.
TEST_F(LinkControl, PickingAnotherPortWhileOpenMovesTheLink) {
    TPtyPair second;
    RegisterPort(second.Path());
    StartWithDevice();
    OpenPort(mDevice.Path());
    PickPort(second.Path());
    EXPECT_TRUE(mForm->ComPort->Connected());
    EXPECT_EQ(mForm->ComPort->Settings().Port, second.Path());
    EXPECT_EQ(mForm->edStatus->text(), "STATUS:" + second.Path() + " Open 57600 8 1 None");
    mForm->ComPort->WriteBytes("x", 1);
    EXPECT_EQ(second.Read(1, 2000), "x");
}

// Baud and parity from the store reach the port at start, but the boxes keep their defaults. The
// next open applies what the boxes show, which is 57600 and no parity.
TEST_F(LinkControl, RestoredSettingsReachThePortButNotTheNextOpen) {
    WriteStore(kStoreHead + "[HKEY_LOCAL_MACHINE\\Software\\Selvik\\ComPort]\n\"Port\"=\"" +
               mDevice.Path().toUtf8() + "\"\n\"BaudRate\"=\"115200\"\n\"Parity\"=\"odd\"\n");
    RegisterPort(mDevice.Path());
    CreateWindow();
    TFrmMain& f = *mForm;
    EXPECT_EQ(BaudRateValue(f.ComPort->Settings()), 115200);
    EXPECT_EQ(f.ComPort->Settings().Parity, TParityBits::prOdd);
    EXPECT_EQ(f.ComComboBox2->Text(), "57600");
    EXPECT_EQ(f.ComComboBox3->Text(), "None");
    // Both the existing comment and this one note that selection at start runs before the restore.
    // The box therefore shows nothing until Button9 lists the ports again.
    EXPECT_EQ(f.ComComboBox1->Text(), "");  // selected at start, before the restore
    f.Button9->click();                     // now the restored name is selected
    EXPECT_EQ(f.ComComboBox1->Text(), mDevice.Path());
    f.btnSwitch->click();
    ASSERT_TRUE(f.ComPort->Connected());
    EXPECT_EQ(BaudRateValue(f.ComPort->Settings()), 57600);
    EXPECT_EQ(f.ComPort->Settings().Parity, TParityBits::prNone);
}

// A file that cannot be parsed raises the load error once. The title and the visible tab come out
// as the window sets them, while the capture length stays 0. The file is left byte for byte as it
// was.
TEST_F(LinkControl, UnreadableSettingsAreReportedAndTheRestOfShowIsSkipped) {
    const QByteArray garbage("\x89PNG\r\n\x1a\n garbage");
    WriteStore(garbage);
    CreateWindow();
    EXPECT_EQ(Recorder().Errors, QStringList{"Failed to load settings."});
    EXPECT_EQ(mForm->windowTitle(), "Vardo");
    EXPECT_TRUE(
        mForm->RzPageControl3->isTabVisible(mForm->RzPageControl3->indexOf(mForm->TabSheet4)));
    EXPECT_EQ(mForm->Station->CaptureLength(), 0);
    EXPECT_EQ(ReadStore(), garbage);
}

// A non-numeric baud rate fails the whole restore. As with garbage, the file is not rewritten.
TEST_F(LinkControl, WrongTypedValueFailsTheRestoreAndKeepsTheFile) {
    const QByteArray file = kStoreHead +
                            "[HKEY_LOCAL_MACHINE\\Software\\Selvik\\ComPort]\n"
                            "\"BaudRate\"=\"Custom\"\n";
    WriteStore(file);
    CreateWindow();
    EXPECT_EQ(Recorder().Errors, QStringList{"Failed to load settings."});
    EXPECT_EQ(ReadStore(), file);
}

// A store that cannot be parsed makes the click's save fail before the link is touched. Once the
// file is deleted, the next click can store and open, so a missing file is not an error.
TEST_F(LinkControl, SettingsThatCannotBeStoredStopTheClickBeforeTheLinkMoves) {
    StartWithDevice();
    PickPort(mDevice.Path());
    const QByteArray garbage("not a settings file\n", 20);
    WriteStore(garbage);
    mForm->btnSwitch->click();
    EXPECT_EQ(Recorder().Errors, QStringList{"Failed to store settings."});
    EXPECT_FALSE(mForm->ComPort->Connected());
    EXPECT_EQ(ReadStore(), garbage);
    // Mended between two clicks, the next click opens.
    QFile::remove(TSettingsFile::DefaultPath());
    mForm->btnSwitch->click();
    EXPECT_TRUE(mForm->ComPort->Connected());
}

// A directory at the settings path makes the save on the closing click fail, and the close never
// runs.
TEST_F(LinkControl, SettingsFileThatCannotBeReadBetweenTwoClicksFailsTheSecondAndIsKept) {
    StartWithDevice();
    OpenPort(mDevice.Path());
    // Something that is not a file stands where the settings file was.
    const QString path = TSettingsFile::DefaultPath();
    QFile::remove(path);
    ASSERT_TRUE(QDir().mkpath(path));
    mForm->btnSwitch->click();
    EXPECT_EQ(Recorder().Errors, QStringList{"Failed to store settings."});
    EXPECT_TRUE(mForm->ComPort->Connected());  // the close did not run
    EXPECT_TRUE(QFileInfo(path).isDir());
    // Removed here because the file removal in TearDown does not delete a directory.
    QDir(path).removeRecursively();
}

TEST_F(LinkControl, HiddenButtonDiscardsWaitingInput) {
    StartWithDevice();
    OpenPort(mDevice.Path());
    // With no receive handler the bytes stay queued in the port. The short event run gives them
    // time to arrive before Button2 discards them.
    mForm->ComPort->OnRxChar = nullptr;  // let the bytes wait
    mDevice.Write("junk");
    RunEventsFor(100);
    mForm->Button2->click();
    EXPECT_TRUE(mForm->ComPort->ReadBytes(10).isEmpty());
}

// The handler throws on every byte, yet after two writes the error box holds only one entry, with
// the port's read-failure text.
TEST_F(LinkControl, ErrorEscapingTheReceiveHandlerIsShownInTheErrorBoxOnce) {
    StartWithDevice();
    OpenPort(mDevice.Path());
    mForm->ComPort->OnRxChar = [](TComPort*, int) { throw EComPort(ComError::ReadFailed); };
    mDevice.Write("a");
    ASSERT_TRUE(WaitFor([&] { return !Recorder().Errors.isEmpty(); }));
    mDevice.Write("b");
    RunEventsFor(200);
    EXPECT_EQ(Recorder().Errors, QStringList{"Unable to read from com port."});
}
