// SPDX-License-Identifier: Apache-2.0
#include "tools/sim/line_sink.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>

namespace sim {

TLineSink::TLineSink(int master, int traceFd, QString outPath, QString outDir)
    : mMaster(master),
      mTraceFd(traceFd),
      mOutPath(std::move(outPath)),
      mOutDir(std::move(outDir)) {}

void TLineSink::Send(const QByteArray& bytes) {
    mOut += bytes;
    Flush();
}

bool TLineSink::SendNoise(const QByteArray& bytes) {
    // A line that has not taken the last bytes is not read: noise for it is lost, as on a
    // real wire, and never piles up here.
    if (Pending()) return false;
    Send(bytes);
    return true;
}

void TLineSink::Trace(const TTraceEvent& event) {
    if (mTraceFd < 0) return;
    // One write per line, so a reader never sees half a line as the last one.
    const QByteArray line = event.Json() + '\n';
    qsizetype done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(mTraceFd, line.constData() + done, size_t(line.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += n;
    }
}

namespace {

// Replaced whole, so a reader never sees a half-written image. Not synced to disk: a reader
// does not need it, and the wait would hold back the device's last acknowledgement.
void WriteImage(const QString& path, const QByteArray& image) {
    const QFileInfo target(path);
    const QString part = target.dir().filePath("." + target.fileName() + ".part");
    QFile file(part);
    const bool written =
        file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(image) == image.size();
    file.close();
    if (!written || std::rename(qPrintable(part), qPrintable(path)) != 0)
        fprintf(stderr, "vardo-sim: could not write %s\n", qPrintable(path));
}

}  // namespace

void TLineSink::ImageDone(const QByteArray& image) {
    ++mImages;
    if (!mOutPath.isEmpty()) WriteImage(mOutPath, image);
    if (!mOutDir.isEmpty())
        WriteImage(QString("%1/device-%2.bin").arg(mOutDir).arg(mImages), image);
}

void TLineSink::Flush() {
    while (!mOut.isEmpty()) {
        const ssize_t n = ::write(mMaster, mOut.constData(), size_t(mOut.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the terminal's buffer is full; the poll loop waits for room
        mOut.remove(0, n);
    }
}

}  // namespace sim
