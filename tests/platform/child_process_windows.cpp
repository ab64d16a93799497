// SPDX-License-Identifier: Apache-2.0
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "child_process.h"

struct TChildProcess::TState {
    PROCESS_INFORMATION Process{};
    std::optional<int> Status;
};

namespace {

std::wstring Wide(const std::string& text) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(std::size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), length);
    return wide;
}

std::string Utf8(const wchar_t* text) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(std::size_t(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), length, nullptr, nullptr);
    utf8.pop_back();  // the terminator
    return utf8;
}

std::wstring Quoted(const std::wstring& word) {
    return L"\"" + word + L"\"";
}

BOOL WINAPI IgnoreStop(DWORD) {
    return TRUE;
}

// A console event reaches every process on a console, and Ctrl+C cannot be aimed at one
// group: the children share a new console of this program's own, where nothing else runs,
// and this program ignores what it sends them. (A handler, not the ignore flag, which
// children would inherit.) Its own output still goes where it went.
void ShareAConsole() {
    static const bool shared = [] {
        FreeConsole();
        AllocConsole();
        return SetConsoleCtrlHandler(IgnoreStop, TRUE);
    }();
    (void)shared;
}

// The children are killed when this program ends, however it ends.
HANDLE ChildrenJob() {
    static const HANDLE job = [] {
        const HANDLE made = CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        return made;
    }();
    return job;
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
    else
        AssignProcessToJobObject(ChildrenJob(), mState->Process.hProcess);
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

std::vector<std::string> ProgramArguments(int, char**) {
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(Utf8(words[i]));
    LocalFree(words);
    return arguments;
}

void EndWithParent() {
    // The job the parent put this child in does it.
}

bool WaitReady(TNativeHandle handle, int ms) {
    return WaitForSingleObject(handle, DWORD(ms)) == WAIT_OBJECT_0;
}
