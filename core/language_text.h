#pragma once
// User-visible texts by number, in the language of the user interface. The texts of each
// language ("Eng", "Cz") are one data file in core/texts, compiled into the program.
//
// Every number the code asks for must exist in both files; a test collects the numbers from
// the sources: each `LanguageText(<number>)` written with a literal number, and each list
// declared with the element type `TextNumber` (`constexpr TextNumber kCaptions[] = {...}`;
// a 0 in such a list means "no text"). Numbers computed at run time escape that test, so
// write them in one of these two forms.

#include "core/types.h"

#include <QString>

#include <cstdint>
#include <vector>

using TextNumber = int32_t;

// The text with number n in the current language; empty when there is none.
QString LanguageText(TextNumber n);

// Switches the language by its code, "Eng" or "Cz"; later LanguageText calls answer in it,
// texts fetched earlier keep theirs. Any other code (an empty one too) changes nothing.
void SetLanguage(const QString& code);

// The language in use (Eng at start).
TJazyk CurrentLanguage();

// The text with number n of one language, whatever the current one; empty when there is none.
QString LanguageTextIn(TJazyk language, TextNumber n);
// Every text number that a language holds, ascending.
std::vector<TextNumber> LanguageTextNumbers(TJazyk language);
