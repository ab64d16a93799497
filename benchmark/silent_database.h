// SPDX-License-Identifier: Apache-2.0
// The line's database gone silent (a host that takes connections and never answers): what
// the board and vardo-burn do beside it, against the same without a database.
#pragma once

class TReport;

void SilentDatabaseSection(TReport& report);
