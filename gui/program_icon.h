// The icon the desktop menus show, in every size it is drawn in, for the window programs.
#pragma once

// Makes it the icon of every window of the program, and names the program's desktop entry
// (e.g. "vardo-stations") so that a desktop can match the windows to it.
void SetProgramIcon(const char* desktopEntry);
