// SPDX-License-Identifier: Apache-2.0
#include "core/platform/system_error.h"

#include <cstring>

std::string SystemErrorMessage(int error) {
    // The text is copied at once, since strerror may reuse its buffer on a later call.
    return std::strerror(error);
}
