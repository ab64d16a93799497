// SPDX-License-Identifier: Apache-2.0
// The platform's tests, or one of their child roles when started with "--child".
#include <gtest/gtest.h>

#include <string>

#include "roles.h"

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--child")
        return RunChildRole(argv[2], std::vector<std::string>(argv + 3, argv + argc));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
