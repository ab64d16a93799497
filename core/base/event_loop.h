// SPDX-License-Identifier: Apache-2.0
// What the cooperative loops need of the event loop. Every wait dispatches each pending
// handler nested in the caller, but blocks between events instead of spinning a core.
#pragma once

#include <QtGlobal>
#include <chrono>

// Dispatches what is pending and returns; never waits.
void PumpMessages();

// Dispatches pending events; if there were none, blocks until the next event arrives or
// `maxWaitMs` has passed (a negative value: no deadline). Nested handlers run inside it.
void PumpMessagesOrWait(int maxWaitMs);

// Dispatches what is pending, turn after turn while a turn finds something (a port's read is
// one turn, its queued delivery the next), up to a few turns; never waits.
void PumpPendingMessages();

// Sleeps until `due`, at most a millisecond or two away, which the event loop's waits of
// whole milliseconds would overshoot; then dispatches what came in meanwhile (a reply, a
// click), so that it is seen before the caller goes on.
void SleepUntilThenPump(std::chrono::steady_clock::time_point due);

// As PumpMessagesOrWait, until `due` instead of for a number of milliseconds, and ending at
// it rather than up to a millisecond late: the last millisecond or two is SleepUntilThenPump.
// Returns early for an event, as the other waits do.
void PumpMessagesOrWaitUntil(std::chrono::steady_clock::time_point due);

// Milliseconds since system start, 32 bits, wrapping.
quint32 GetTickCount();

// Whether a wait of `ms` begun at tick `start` is over at tick `now`: the 32-bit difference
// read as signed reaches `ms`, or the count has passed 2^31 since the start (that one wait
// ends early).
bool TickWaitOver(quint32 start, quint32 now, qint32 ms);
