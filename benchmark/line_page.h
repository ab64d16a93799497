// SPDX-License-Identifier: Apache-2.0
// vardo-line over a line's worth of rows: one million devices over 30 days from 8 benches
// of 16 stations, made by a generator in the database. The server's answers to the page's
// questions, a big export's memory, idle pages' CPU and how soon a station's change reaches
// an open page. Needs a server named by the environment, as pg_virtualenv sets it.
#pragma once

class TReport;

void LinePageSection(TReport& report);
