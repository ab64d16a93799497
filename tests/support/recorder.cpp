// SPDX-License-Identifier: Apache-2.0
#include "support/recorder.h"

namespace {
// Set by the latest recorder made and cleared when any recorder is destroyed. Instance must be
// called only while a recorder lives.
TRecorder* gInstance = nullptr;
}

TRecorder& TRecorder::Instance() {
    return *gInstance;
}

TRecorder::TRecorder() {
    gInstance = this;
}

TRecorder::~TRecorder() {
    gInstance = nullptr;
}

std::optional<QString> TRecorder::RunOpenDialog(const TOpenDialogSettings& settings) {
    OpenDialogs.append(settings);
    // Answers are used in order; a missing or empty answer returns nullopt, as if the operator
    // cancelled.
    const QString answer = OpenAnswers.isEmpty() ? QString() : OpenAnswers.takeFirst();
    if (answer.isEmpty()) return std::nullopt;
    return answer;
}

void TRecorder::Clear() {
    Messages.clear();
    Errors.clear();
    OpenDialogs.clear();
    // Scripted answers not yet used are dropped too.
    OpenAnswers.clear();
}
