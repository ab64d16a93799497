// SPDX-License-Identifier: Apache-2.0
#include "scratch.h"

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

// The constructor keeps drawing random folder names under the system temp directory until
// create_directory makes a new one. It returns false for a name already there, so two tests
// running at once never share a folder.
TScratch::TScratch() {
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    do {
        mFolder = base / ("vardo-platform-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(mFolder));
}

TScratch::~TScratch() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(mFolder, ignored);
}

std::string TScratch::Path(const std::string& name) const {
    return (mFolder / name).u8string();
}

// The condition is asked before the deadline is checked, so a condition already true passes even
// when ms is 0.
bool WaitFor(const std::function<bool()>& done, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string FileText(const std::string& path) {
    std::ifstream file(std::filesystem::u8path(path), std::ios::binary);
    std::ostringstream text;
    // An unreadable or empty file inserts no characters, which leaves the result as "".
    text << file.rdbuf();
    return text.str();
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(std::filesystem::u8path(path), std::ios::binary) << text;
}
