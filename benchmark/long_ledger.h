// SPDX-License-Identifier: Apache-2.0
// A ledger file kept for a long time: vardo-burn's start and resident size, and the cost of
// one device's values, against ledgers of a long history.
#pragma once

class TReport;

void LongLedgerSection(TReport& report);
