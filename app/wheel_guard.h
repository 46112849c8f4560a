#pragma once
// The mouse wheel scrolls the window's view. A combo box, spin box or tab bar takes a turn of the
// wheel only while it holds the keyboard focus, which the user gives it by Tab or, a combo or
// spin box, by a click; the wheel itself never gives it the focus. Without the focus the turn
// goes on as over blank room: the scroll area around the control scrolls where it can, and
// otherwise nothing happens. A scroll meant for the page thus never changes the machine, energy,
// family or page that the pointer happens to pass over. Every other widget (an open list of a
// combo box, the lists, the scroll bars) takes the wheel as it always did. GUI thread.

class QApplication;

// Installs the guard on the application, for every window it shows from then on and every such
// control made later; installing it again changes nothing.
void InstallWheelGuard(QApplication& app);
