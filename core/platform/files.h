// SPDX-License-Identifier: Apache-2.0
// The file calls that records, ledgers and firmware images need beyond QFile: exclusive locks
// that other processes honour and the system drops when their holder dies, writes that are
// on disk when they return, and reads at an offset. Paths are the system's: the file
// system's bytes on POSIX, UTF-8 on Windows. Every false leaves an errno code in errno.
#pragma once

#include <cstdint>
#include <string>

#include "core/platform/native_handle.h"

// What a file is and how long, as the system sees it now.
struct TFileStat {
    std::uint64_t Device = 0;  // the volume's serial number on Windows
    std::uint64_t Inode = 0;   // the file's index on Windows
    std::int64_t Size = 0;
    bool Regular = false;
};

// A file opened for reading and appending, with an exclusive lock on the whole file held
// until it is closed; the lock is on the file that the path names once it is taken, even
// when another program replaced the file meanwhile. Calls that a signal cuts short are made
// again.
class TLockedFile {
  public:
    enum class TCreate {
        Never,        // the file must be there
        WhenMissing,  // made when it is not there; Created() tells
    };
    TLockedFile(const std::string& path, TCreate create);
    ~TLockedFile();
    TLockedFile(const TLockedFile&) = delete;
    TLockedFile& operator=(const TLockedFile&) = delete;

    bool IsOpen() const;
    // This opening made the file, so its folder's entry must reach the disk too.
    bool Created() const { return mCreated; }
    // The error code of a failed open or lock.
    int Error() const { return mError; }

    bool Stat(TFileStat& stat) const;
    // Exactly `count` bytes at `offset`; EIO where the file ends first.
    bool ReadAt(std::int64_t offset, char* buffer, std::int64_t count) const;
    // Appends every byte at the file's end.
    bool WriteAll(const char* data, std::int64_t count);
    bool Truncate(std::int64_t size);
    // What was written is on disk.
    bool Sync();

  private:
    TNativeHandle mHandle;
    int mError = 0;
    bool mCreated = false;
};

// What the file at `path` is now, without opening it for reading.
bool StatPath(const std::string& path, TFileStat& stat);
// The folder entry of a file just made is on disk.
bool SyncFolderOf(const std::string& path);

// Takes an exclusive lock on a file open as the C library's descriptor `fd` (QFile::handle()
// gives one) without waiting; false with EBUSY when another holder has it. Closing the file
// releases it.
bool TryLockExclusive(int fd);

// What moves when a file, or an entry of a folder, changes: the same bytes while nothing
// has. A missing path has marks of its own.
std::string PathMarks(const std::string& path);
