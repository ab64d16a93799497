// SPDX-License-Identifier: Apache-2.0
// The error codes this layer reports are errno's on every system: Windows' own codes are
// turned into the errno code of the same meaning, so that callers decide on one set.
#pragma once

#include <string>

// The system's words for an error code, e.g. "No such file or directory".
std::string SystemErrorMessage(int error);
