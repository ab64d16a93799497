// SPDX-License-Identifier: Apache-2.0
#include <windows.h>

#include "child_process.h"

struct TChildProcess::TState {
    PROCESS_INFORMATION Process{};
    std::optional<int> Status;
};

namespace {

std::wstring Wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());  // the tests' words are ASCII
}

std::wstring Quoted(const std::wstring& word) {
    return L"\"" + word + L"\"";
}

BOOL WINAPI IgnoreStop(DWORD) {
    return TRUE;
}

// A console event reaches every process on a console, and Ctrl+C cannot be aimed at one
// group: the children share a console of this program's own, and this program ignores what
// it sends them. (A handler, not the ignore flag, which children would inherit.)
void ShareAConsole() {
    static const bool shared = [] {
        if (!GetConsoleWindow()) {
            FreeConsole();
            AllocConsole();
        }
        return SetConsoleCtrlHandler(IgnoreStop, TRUE);
    }();
    (void)shared;
}

bool UnderWine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

}  // namespace

TChildProcess::TChildProcess(const std::string& role, const std::vector<std::string>& args)
    : mState(new TState) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = Quoted(self) + L" --child " + Wide(role);
    for (const std::string& a : args) line += L" " + Quoted(Wide(a));
    ShareAConsole();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &mState->Process))
        mState->Process = {};
}

TChildProcess::~TChildProcess() {
    if (Started()) {
        if (!mState->Status) {
            Kill();
            Wait(10000);
        }
        CloseHandle(mState->Process.hThread);
        CloseHandle(mState->Process.hProcess);
    }
    delete mState;
}

bool TChildProcess::Started() const {
    return mState->Process.hProcess != nullptr;
}

std::optional<int> TChildProcess::Wait(int ms) {
    DWORD code = 0;
    if (!mState->Status &&
        WaitForSingleObject(mState->Process.hProcess, DWORD(ms)) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(mState->Process.hProcess, &code))
        mState->Status = int(code);
    return mState->Status;
}

void TChildProcess::Kill() {
    TerminateProcess(mState->Process.hProcess, 137);
}

bool TChildProcess::RequestStop(int request) {
    return GenerateConsoleCtrlEvent(DWORD(request), 0) != 0;
}

std::vector<TStopRequest> StopRequests() {
    return {{"CtrlC", CTRL_C_EVENT, true}, {"CtrlBreak", CTRL_BREAK_EVENT, !UnderWine()}};
}

bool WaitReady(TNativeHandle handle, int ms) {
    return WaitForSingleObject(handle, DWORD(ms)) == WAIT_OBJECT_0;
}
