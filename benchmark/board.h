// SPDX-License-Identifier: Apache-2.0
// The station board with many stations against simulators: its throughput against one
// station's, the pace every station keeps, the board's CPU, and how soon a click takes effect.
// The board runs in this process, every simulator in a process of its own.
#pragma once

class TReport;

void BoardSection(TReport& report);
// Adapters that come and go: what the live port list and a station waiting for its port cost
// while nothing happens, and how soon a new port is listed.
void PortsSection(TReport& report);
