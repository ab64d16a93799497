// What QSerialPort does not tell of a serial line.
#pragma once

class QSerialPort;

// Bytes written to the line that the driver still holds, not yet sent by the UART; -1 when
// the system cannot say.
int QueuedOutputBytes(const QSerialPort& port);
