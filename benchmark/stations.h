// SPDX-License-Identifier: Apache-2.0
// vardo-burn against many simulated devices at once: the throughput as stations are added,
// the pace each station keeps, the tool's CPU, and the acknowledgement pace against the fixed
// one. The tool and every simulator run in processes of their own.
#pragma once

class TReport;

void StationsSection(TReport& report);
// The line's database: delivering rows, drawing values, and many stations with it. Needs a
// server named by the environment (PGHOST and the rest), as pg_virtualenv sets it.
void DatabaseSection(TReport& report);
