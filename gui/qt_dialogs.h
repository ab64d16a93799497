// SPDX-License-Identifier: Apache-2.0
// The program's boxes and file dialog, with the application title as caption.
#pragma once

#include "gui/dialogs.h"

class TQtDialogs : public TDialogs {
  public:
    void ShowModalMessage(const QString& text) override;
    void ShowErrorBox(const QString& text) override;
    std::optional<QString> RunOpenDialog(const TOpenDialogSettings& settings) override;
};
