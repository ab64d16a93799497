#include "core/platform/serial_line.h"

#include <sys/ioctl.h>

#include <QSerialPort>

int QueuedOutputBytes(const QSerialPort& port) {
    int queued = 0;
    return ioctl(port.handle(), TIOCOUTQ, &queued) == 0 ? queued : -1;
}
