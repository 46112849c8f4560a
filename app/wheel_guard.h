#pragma once
// The mouse wheel scrolls the window's view and never changes a value. A combo box, spin box or
// tab bar passes every turn of the wheel on, whether or not it holds the keyboard focus, as blank
// room does: the scroll area around the control scrolls where it can, and otherwise nothing
// happens. A scroll meant for the page thus never changes the machine, energy, family or page
// that the pointer rests on or that the scroll carries under it. The wheel never gives such a
// control the focus either; a click, its own list or arrows, and the keyboard change its value.
// Every other widget (an open list of a combo box, the lists, the scroll bars) takes the wheel as
// it always did. GUI thread.

class QApplication;

// Installs the guard on the application, for every window it shows from then on and every such
// control made later; installing it again changes nothing.
void InstallWheelGuard(QApplication& app);
