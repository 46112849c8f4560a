#pragma once
// What a text field of the window may hold, so that what the user types comes back whole from the
// configuration file and reaches the plan whole. The file ends a value at ';' and a line at a
// line break, and turns a tab into a blank, so no field may hold those or any other control
// character; some fields refuse more (the separators of the file's own lists, what a DICOM value
// cannot carry). One routine judges every such field and says what it refused, in the language
// of the user interface, so every page refuses the same characters in the same words.

#include <QString>

#include <cstdint>

class QLineEdit;

struct TFieldRules {
  bool refuseComma = false;      // the file joins a service's fields and a linac's aliases with ','
  bool refuseHash = false;       // the default patient is stored as given#family#ID
  bool refuseCaret = false;      // '^' separates the components of a DICOM person name
  bool refuseEquals = false;     // '=' separates the groups of a DICOM person name
  bool refuseBackslash = false;  // '\' separates the values of a DICOM element
  bool latin1Only = false;       // only letters of the plan's character set, ISO_IR 100 (Latin-1)
  // Only characters the plan can spell in plain ASCII, where it writes the text so (names, the
  // department): a Latin letter is spelled (ä a, ß ss), a Greek letter or "€" would become "?".
  bool asciiSpelledOnly = false;
  int32_t maxLength = 0;         // at most this many characters; 0 for no limit
};

// Why the text cannot be kept under the rules, as a sentence for the user that names the first
// character refused (or the length); empty when the text is accepted. Line breaks, tabs, every
// other control character and ';' are refused whatever the rules.
QString InputRefusal(const QString& text, const TFieldRules& rules);

// How a character is named in a refusal: the character in quotes with its code point, or the
// words for a line break, a tab or another control character.
QString CharacterDescription(char32_t c);

// Whether an edit shows its text refused (the refused pink of the program's colours).
bool ShowsRefused(const QLineEdit* edit);
