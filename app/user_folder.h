#pragma once
// Where the user's settings live: the desktop's per-user configuration folder of this program
// ("$XDG_CONFIG_HOME/qa-plans", by default "~/.config/qa-plans"), the same whichever folder the
// program is started from. The configuration file and the event log lie there. Paths only; GUI
// thread or any thread once the name is set.

#include <QString>

inline constexpr const char* kApplicationName = "qa-plans";

// Gives the program the name its folder is derived from. Called once at start, before the first
// path is asked for, by the program and by the tests' fixtures.
void SetApplicationIdentity();

// The folder's path; empty when the program's name is not set or the platform names no such
// folder, so that no caller falls back to the current folder. Creates nothing.
QString UserConfigurationFolder();

// The file of that name in the folder; empty when the folder is.
QString UserConfigurationFile(const char* name);

// Creates the folder when it is missing and gives its path. Throws EVemraError naming the folder
// when it cannot be created or there is none: settings are never written anywhere else.
QString MakeUserConfigurationFolder();
