#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""The board's station table as a screen reader reads it: through the accessibility bus
(AT-SPI, as Orca does), from a board on an X display of its own. Run on a session bus of
its own (dbus-run-session), which starts the accessibility bus and its registry."""

import os
import subprocess
import sys
import tempfile
import time
import unittest
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

HOST = os.environ["VARDO_BOARD_ATSPI_HOST"]
COLUMNS = ["Port", "State", "Progress", "Devices", "Last device", "Start or stop"]
DEADLINE_S = 30


def wait_for(what, condition):
    deadline = time.monotonic() + DEADLINE_S
    while time.monotonic() < deadline:
        found = condition()
        if found:
            return found
        time.sleep(0.1)
    raise AssertionError("not within %d s: %s" % (DEADLINE_S, what))


def find(accessible, role, depth=0):
    if accessible is None or depth > 12:
        return None
    if accessible.get_role() == role:
        return accessible
    for i in range(accessible.get_child_count()):
        found = find(accessible.get_child_at_index(i), role, depth + 1)
        if found:
            return found
    return None


class StationTable(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            stdout=subprocess.PIPE)
        display = cls.xvfb.stdout.readline().decode().strip()
        env = dict(os.environ, DISPLAY=":" + display, QT_QPA_PLATFORM="xcb",
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", XDG_CONFIG_HOME=cls.dir.name)
        cls.ports = [os.path.join(cls.dir.name, name) for name in ("jig-a", "jig-b")]
        cls.board = subprocess.Popen([HOST] + cls.ports, env=env)
        name = os.path.basename(HOST)

        def board_app():
            desktop = Atspi.get_desktop(0)
            for i in range(desktop.get_child_count()):
                app = desktop.get_child_at_index(i)
                if app is not None and app.get_name() == name:
                    return app
            return None

        app = wait_for("the board on the accessibility bus", board_app)
        cls.table = wait_for("its station table", lambda: find(app, Atspi.Role.TABLE))
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            cls.rows = cls.table.get_table_iface()

    @classmethod
    def tearDownClass(cls):
        cls.board.terminate()
        cls.board.wait(10)
        cls.xvfb.terminate()
        cls.xvfb.wait(10)
        cls.xvfb.stdout.close()
        cls.dir.cleanup()

    def test_answers_as_a_table_with_named_columns(self):
        self.assertIsNotNone(self.rows, "the table has no table interface")
        self.assertEqual(self.rows.get_n_rows(), 2)
        self.assertEqual(self.rows.get_n_columns(), len(COLUMNS))
        for column, name in enumerate(COLUMNS):
            self.assertEqual(self.rows.get_column_description(column), name)
            header = self.rows.get_column_header(column)
            self.assertIsNotNone(header, name)
            self.assertEqual(header.get_name(), name)
            self.assertEqual(header.get_role(), Atspi.Role.TABLE_COLUMN_HEADER)

    def test_each_cell_knows_its_row_and_column(self):
        columns = len(COLUMNS)
        for row in range(2):
            for column in range(columns):
                cell = self.rows.get_accessible_at(row, column)
                where = "row %d, column %d" % (row, column)
                self.assertEqual(cell.get_role(), Atspi.Role.TABLE_CELL, where)
                index = self.rows.get_index_at(row, column)
                # After the header row, as Qt's item views count the cells.
                self.assertEqual(index, (1 + row) * columns + column, where)
                self.assertEqual(cell.get_index_in_parent(), index, where)
                self.assertEqual(self.rows.get_row_at_index(index), row, where)
                self.assertEqual(self.rows.get_column_at_index(index), column, where)

    def test_a_row_reads_as_its_station_with_its_bar_and_button_inside(self):
        for row, port in enumerate(self.ports):
            self.assertEqual(self.rows.get_accessible_at(row, 0).get_name(), port)
            self.assertEqual(self.rows.get_accessible_at(row, 1).get_name(), "idle")
            bar = self.rows.get_accessible_at(row, 2).get_child_at_index(0)
            self.assertEqual(bar.get_role(), Atspi.Role.PROGRESS_BAR)
            self.assertEqual(bar.get_name(), "Progress of " + port)
            button = self.rows.get_accessible_at(row, 5).get_child_at_index(0)
            self.assertEqual(button.get_role(), Atspi.Role.PUSH_BUTTON)
            self.assertEqual(button.get_name(), "Start " + port)

    def test_a_row_selected_through_the_bus_is_the_boards_selection(self):
        self.assertTrue(self.rows.add_row_selection(1))
        wait_for("row 1 selected", lambda: self.rows.is_row_selected(1))
        self.assertFalse(self.rows.is_row_selected(0))
        self.assertEqual(self.rows.get_n_selected_rows(), 1)
        self.assertTrue(self.rows.get_accessible_at(1, 3).get_state_set().contains(
            Atspi.StateType.SELECTED))


if __name__ == "__main__":
    sys.exit(0 if unittest.main(exit=False, verbosity=2).result.wasSuccessful() else 1)
