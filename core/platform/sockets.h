// SPDX-License-Identifier: Apache-2.0
// The calls on a network connection's socket that a wait on the database needs: a wait that
// a caller bounds, and the end of a connection from another thread, so that a call blocked
// on a server gone silent returns at once.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Waits up to `ms` for the socket to take a write (`forWrite`) or to have something to read,
// or to have failed; false when the time ran out first. A signal ends the wait early, as a
// time-out would.
bool WaitForSocket(int socket, bool forWrite, int ms);

// Ends both directions of the connection: a read or write blocked on it, in any thread,
// returns at once, and every later one fails. The socket stays open for its owner to close.
void ShutDownSocket(int socket);

// A handle of one's own on the same connection, so that it can be ended even after its
// owner has closed its handle and the number went to another file; -1 when none can be had.
int CopySocket(int socket);
void CloseSocketCopy(int copy);

// What a look-up of a host name's addresses came to.
enum class THostLookup {
    Found,     // `addresses` holds them, in the order the system gives them
    Unknown,   // the name server says there is no such name
    NoAnswer,  // none within the time given, or the caller stopped waiting
};
// Looks `name` up on a thread of its own that is left to end by itself: a name server that
// does not answer holds up that thread alone, never the caller past `timeoutMs`, nor past
// `stopped()` turning true (asked every tenth of a second).
THostLookup LookUpHost(const std::string& name, int timeoutMs, const std::function<bool()>& stopped,
                       std::vector<std::string>* addresses);
