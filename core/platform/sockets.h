// The calls on a network connection's socket that a wait on the database needs: a wait that
// a caller bounds, and the end of a connection from another thread, so that a call blocked
// on a server gone silent returns at once.
#pragma once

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
