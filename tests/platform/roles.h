// SPDX-License-Identifier: Apache-2.0
// What this test program does when started again as a child (child_process.h): each role is
// one side of a promise the platform layer makes across processes. A role that holds
// something writes its `ready` file once it holds it, then waits to be killed.
#pragma once

#include <string>
#include <vector>

// The role's exit status; 2 for a role or arguments it does not know.
int RunChildRole(const std::string& role, const std::vector<std::string>& args);

// One row of the shared record file, appended in two writes: rows from two writers that do
// not keep to the lock come out torn.
std::string RowOf(const std::string& writer, int number);

// The next value of a ledger file of one decimal number a line, the last line the last
// value issued (the first is 1), issued under the file's lock and on disk when it
// returns; 0 when the file failed.
long IssueNextValue(const std::string& ledger);

// How long a child that holds something waits to be killed, at most.
constexpr int kHoldMs = 120000;
