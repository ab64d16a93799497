// SPDX-License-Identifier: Apache-2.0
// What the platform's tests share: a folder of a test's own, and waiting for a condition
// with a deadline.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

// A new, empty folder, removed with everything in it when this goes.
class TScratch {
  public:
    TScratch();
    ~TScratch();
    // A path inside the folder, as the platform layer takes paths.
    std::string Path(const std::string& name) const;

  private:
    std::filesystem::path mFolder;
};

// `done()` turned true within `ms`, asked every few milliseconds.
bool WaitFor(const std::function<bool()>& done, int ms);

// The whole file, or "" when it cannot be read.
std::string FileText(const std::string& path);
// Writes `text` as the whole file.
void WriteText(const std::string& path, const std::string& text);
