#pragma once
// The colours the program gives its own widgets, each with the text colour it is read in. A
// background the program chooses never meets the desktop's text colour by chance: on a dark
// desktop that text is near-white, and unreadable on cream or pink. The designed backgrounds
// are the same on every desktop and their text is black, as on the light desktop they were
// designed for, so that desktop shows what it always did. Where the program takes a background from the desktop's
// palette (the button face, the edit's base), it takes the text colour of the same pair from
// the palette as well. Selections keep the desktop's own pair.

#include <QColor>
#include <QString>

class QWidget;

enum class TDesignedColour {
  Cream,         // test parameters that may be applied; the message box's text and icon areas
  RefusedPink,   // an edit whose text is refused
  White,         // the linac editor's alias and energy edits once typed in
  EchoGreen,     // the echo's panel after a verification that succeeded
  ButtonShadow,  // the message box's button strip
};

// The background of a designed colour, for what is painted rather than filled.
QColor DesignedBackground(TDesignedColour colour);

// The style sheet of a line edit in a designed colour: its background with its text; a disabled
// edit keeps the desktop's disabled text.
QString DesignedEditStyle(TDesignedColour colour);
// The style sheet of a line edit in the desktop's own edit colours (its palette's Base and Text
// as they are now), for an edit that shows them in place of a designed colour.
QString DesktopEditStyle(const QWidget* edit);

// Gives the widget the designed colour as its window colour, filled, with its text colour as
// the window text; the edits inside keep the desktop's pair of their own.
void FillWithDesignedColour(QWidget* widget, TDesignedColour colour);
// The same with the desktop's button face and its button text.
void FillWithButtonFace(QWidget* widget);
