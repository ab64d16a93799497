// SPDX-License-Identifier: Apache-2.0
// vardo-sim's own cost while it waits on a line that brings little: the CPU a wall second,
// where a spinning loop would show.
#pragma once

class TReport;

void SimWaitsSection(TReport& report);
