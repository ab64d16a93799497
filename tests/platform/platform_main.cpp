// SPDX-License-Identifier: Apache-2.0
// The platform's tests, or one of their child roles when started with "--child".
#include <gtest/gtest.h>

#include <string>

#include "child_process.h"
#include "roles.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = ProgramArguments(argc, argv);
    if (arguments.size() >= 3 && arguments[1] == "--child") {
        EndWithParent();
        return RunChildRole(arguments[2],
                            std::vector<std::string>(arguments.begin() + 3, arguments.end()));
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
