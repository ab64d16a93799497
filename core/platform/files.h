// SPDX-License-Identifier: Apache-2.0
// The file calls that records and firmware images need beyond QFile: advisory locks that
// other processes honour, writes that are on disk when they return, and reads at an offset.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// What a file is and how long, as the system sees it now.
struct TFileStat {
    quint64 Device = 0;
    quint64 Inode = 0;
    qint64 Size = 0;
    bool Regular = false;
};

// A file opened for reading and appending, with an exclusive lock held until it is closed;
// the lock is on the file that the path names once it is taken, even when another program
// replaced the file meanwhile. Calls that a signal cuts short are made again.
class TLockedFile {
  public:
    enum class TCreate {
        Never,        // the file must be there
        WhenMissing,  // made when it is not there; Created() tells
    };
    TLockedFile(const QString& path, TCreate create);
    ~TLockedFile();
    TLockedFile(const TLockedFile&) = delete;
    TLockedFile& operator=(const TLockedFile&) = delete;

    bool IsOpen() const { return mFd >= 0; }
    // This opening made the file, so its folder's entry must reach the disk too.
    bool Created() const { return mCreated; }
    // The system's error code of a failed open or lock.
    int Error() const { return mError; }

    // Each false leaves the system's error code in errno.
    bool Stat(TFileStat& stat) const;
    // Exactly `count` bytes at `offset`.
    bool ReadAt(qint64 offset, char* buffer, qint64 count) const;
    // Appends every byte.
    bool WriteAll(const QByteArray& bytes);
    bool Truncate(qint64 size);
    // What was written is on disk.
    bool Sync();

  private:
    int mFd = -1;
    int mError = 0;
    bool mCreated = false;
};

// What the file at `path` is now, without opening it; false with errno set.
bool StatPath(const QString& path, TFileStat& stat);
// The folder entry of a file just made is on disk; false with errno set when it cannot be.
bool SyncFolderOf(const QString& path);

// Takes an exclusive lock on an open file without waiting; false when another holder has it.
// Closing the file releases it.
bool TryLockExclusive(int handle);

// The system's words for an error code, e.g. "No such file or directory".
QString SystemErrorText(int error);

// What moves when a file, or an entry of a folder, changes: the same bytes while nothing
// has. A missing path has marks of its own.
QByteArray PathMarks(const QString& path);
