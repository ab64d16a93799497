// SPDX-License-Identifier: Apache-2.0
#include "gui/qt_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace {

void ShowBox(QMessageBox::Icon icon, const QString& text) {
    // The caption is the application name, which TWindowProgram sets to "Vardo". exec() blocks
    // until Ok is pressed.
    QMessageBox box(icon, QApplication::applicationName(), text, QMessageBox::Ok);
    box.exec();
}

}  // namespace

void TQtDialogs::ShowModalMessage(const QString& text) {
    ShowBox(QMessageBox::NoIcon, text);
}

void TQtDialogs::ShowErrorBox(const QString& text) {
    ShowBox(QMessageBox::Critical, text);
}

std::optional<QString> TQtDialogs::RunOpenDialog(const TOpenDialogSettings& settings) {
    // The dialog has no parent window. Its caption and start directory are left empty, and the
    // filter is turned into Qt's form.
    QFileDialog dialog(nullptr, QString(), QString(), QtFileFilter(settings.Filter));
    // A typed name of a file that does not exist is accepted too.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // The default suffix is added to a typed name that has none.
    dialog.setDefaultSuffix(settings.DefaultExt);
    if (!settings.FileName.isEmpty()) dialog.selectFile(settings.FileName);
    // A cancel, or an accepted dialog with no file, both give nullopt. In AnyFile mode the first
    // selected path may name a file that does not exist yet.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first();
}
