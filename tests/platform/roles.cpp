// SPDX-License-Identifier: Apache-2.0
#include "roles.h"

#include <chrono>
#include <thread>

#include "child_process.h"
#include "core/platform/files.h"
#include "core/platform/serial_line.h"
#include "core/platform/stop_signals.h"
#ifdef _WIN32
#include "core/platform/windows/registry.h"
#endif
#include "scratch.h"

namespace {

void Hold() {
    std::this_thread::sleep_for(std::chrono::milliseconds(kHoldMs));
}

// Two writers start together once their `go` file is there.
bool WaitToGo(const std::string& go) {
    return WaitFor([&] { return !FileText(go).empty(); }, kHoldMs);
}

// append-rows <file> <writer> <count> <go>
int AppendRows(const std::vector<std::string>& args) {
    if (!WaitToGo(args[3])) return 1;
    for (int i = 0; i < std::stoi(args[2]); ++i) {
        TLockedFile file(args[0], TLockedFile::TCreate::WhenMissing);
        const std::string row = RowOf(args[1], i);
        const std::size_t half = row.size() / 2;
        if (!file.IsOpen() || !file.WriteAll(row.data(), std::int64_t(half))) return 1;
        std::this_thread::yield();
        if (!file.WriteAll(row.data() + half, std::int64_t(row.size() - half)) || !file.Sync())
            return 1;
    }
    return 0;
}

// issue-values <ledger> <count> <go>
int IssueValues(const std::vector<std::string>& args) {
    if (!WaitToGo(args[2])) return 1;
    for (int i = 0; i < std::stoi(args[1]); ++i)
        if (IssueNextValue(args[0]) == 0) return 1;
    return 0;
}

// hold-lock <file> <ready>
int HoldLock(const std::vector<std::string>& args) {
    TLockedFile file(args[0], TLockedFile::TCreate::WhenMissing);
    if (!file.IsOpen()) return 1;
    WriteText(args[1], "held");
    Hold();
    return 0;
}

// write-synced <file> <row> <ready>: the row is written and synced, then the process dies
// by another's hand.
int WriteSynced(const std::vector<std::string>& args) {
    TLockedFile file(args[0], TLockedFile::TCreate::WhenMissing);
    if (!file.IsOpen() || !file.WriteAll(args[1].data(), std::int64_t(args[1].size())) ||
        !file.Sync())
        return 1;
    WriteText(args[2], "synced");
    Hold();
    return 0;
}

// claim-port <port> <ready>
int ClaimPort(const std::vector<std::string>& args) {
    int error = 0;
    const auto claim = TLineClaim::Take(args[0], &error);
    WriteText(args[1], claim ? "claimed" : "refused " + std::to_string(error));
    if (!claim) return 1;
    Hold();
    return 0;
}

// wait-stop <ready> <out>: as a burner does, it waits for a stop request, then sends its
// stop frames (here: writes them to `out`) and ends on its own.
int WaitStop(const std::vector<std::string>& args) {
    TStopSignals signals;
    WriteText(args[0], "waiting");
    if (!WaitReady(signals.Waitable(), kHoldMs)) return 3;
    const int count = signals.Take();
    WriteText(args[1], "stop frames after " + std::to_string(count) + " request");
    return 0;
}

#ifdef _WIN32
// count-in-registry <key> <count> <go>: adds one to the key's number "Count", `count` times.
int CountInRegistry(const std::vector<std::string>& args) {
    if (!WaitToGo(args[2])) return 1;
    for (int i = 0; i < std::stoi(args[1]); ++i) {
        const bool changed = ChangeRegistryKey(args[0], [](std::vector<TRegistryValue>& values) {
            for (TRegistryValue& v : values)
                if (v.Name == "Count") {
                    ++v.Number;
                    return;
                }
            TRegistryValue count;
            count.Name = "Count";
            count.Type = TRegistryValue::TType::Number;
            count.Number = 1;
            values.push_back(count);
        });
        if (!changed) return 1;
    }
    return 0;
}
#endif

struct TRole {
    const char* Name;
    std::size_t Arguments;
    int (*Run)(const std::vector<std::string>&);
};

constexpr TRole kRoles[] = {
    {"append-rows", 4, AppendRows},
    {"issue-values", 3, IssueValues},
    {"hold-lock", 2, HoldLock},
    {"write-synced", 3, WriteSynced},
    {"claim-port", 2, ClaimPort},
    {"wait-stop", 2, WaitStop},
#ifdef _WIN32
    {"count-in-registry", 3, CountInRegistry},
#endif
};

}  // namespace

int RunChildRole(const std::string& role, const std::vector<std::string>& args) {
    for (const TRole& r : kRoles)
        if (role == r.Name && args.size() == r.Arguments) return r.Run(args);
    return 2;
}

std::string RowOf(const std::string& writer, int number) {
    return writer + "," + std::to_string(number) + "," + std::string(64, char('a' + number % 26)) +
           "\n";
}

long IssueNextValue(const std::string& ledger) {
    TLockedFile file(ledger, TLockedFile::TCreate::WhenMissing);
    TFileStat stat;
    if (!file.IsOpen() || !file.Stat(stat)) return 0;
    long last = 0;
    if (stat.Size > 0) {
        // A value is at most 20 digits and its newline.
        const std::int64_t tail = std::min<std::int64_t>(stat.Size, 22);
        std::string text(std::size_t(tail), '\0');
        if (!file.ReadAt(stat.Size - tail, text.data(), tail)) return 0;
        text.pop_back();
        last = std::stol(text.substr(text.find_last_of('\n') + 1));
    }
    // Another issuer that did not keep to the lock would read the same last value now.
    std::this_thread::yield();
    const std::string next = std::to_string(last + 1) + "\n";
    if (!file.WriteAll(next.data(), std::int64_t(next.size())) || !file.Sync()) return 0;
    return last + 1;
}
