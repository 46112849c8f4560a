#pragma once
// Small text and system routines shared by the whole library: plain-ASCII names for Latin-1
// DICOM objects, clean-ups of imported lines, the fixed-width 8-bit fields of older stored
// records (the password field scrambled), the machine's own IPv4 address, a directory test,
// colours, the relative electron density of a material, and waiting with live window events.

#include "core/stream.h"
#include "core/types.h"

#include <QString>

#include <cstdint>

// With `transliterate` set, every character becomes plain ASCII, for the texts of DICOM objects
// written in Latin-1: 32..126 and the degree sign (U+00B0) pass; Czech and Slovak accented letters
// and Cyrillic letters become their Latin letters (hard and soft signs vanish); every other Latin
// letter becomes its base letter (ä a, ő o, ą a) or its usual spelling (ß ss, Æ AE, Ø O, Ł L, Þ TH,
// Đ D), and an accent apart from its letter (a decomposed "ü") vanishes; anything else becomes
// "?" (symbols, control characters, other scripts), one for each character. Without it, `s`
// unchanged.
QString TransliterateToAscii(const QString& s, bool transliterate);
// Whether TransliterateToAscii spells c, rather than writing it as "?".
bool IsSpelledInAscii(char32_t c);

// On device 0 the 27 Czech accented letters of the printouts lose their accents (Ď, ď, Ů, ů
// and all other letters stay); any other device code gives `s` unchanged.
QString StripCzechDiacritics(const QString& s, int32_t device);

// Characters 0..9 (TAB among them; not line feed or carriage return) become one blank each,
// except before the first other character, where they are dropped.
QString ControlCharsToBlanks(const QString& s);

// TABs become blanks, then blanks and control characters are trimmed from both ends.
QString TabsToBlanksTrim(const QString& s);

// Only the digits '0'..'9' of `s`, in order.
QString DigitsOfString(const QString& s);

// Fixed-width 8-bit field of width n bytes (n >= 1): the text in Latin-1 (characters outside
// it become '?'), at most n - 1 of them, a zero byte, zeros up to the width.
void WriteFixedAnsiString(TStreamWriter& F, const QString& s, int32_t n);
// Reads n bytes; the text is the bytes before the first zero byte (none: empty text). At a
// clean end of the stream the text is empty; a stream cut inside the field throws.
QString ReadFixedAnsiString(TStreamReader& F, int32_t n);

// The password field: the first 20 characters, each byte combined with a fixed scrambling byte,
// in a fixed-width field of width n. A character that scrambles to zero ends the text on reading.
void WriteScrambledFixedString(TStreamWriter& F, const QString& s, int32_t n);
QString ReadScrambledFixedString(TStreamReader& F, int32_t n);
inline constexpr uint8_t kPasswordScramble = 0x9B;

// The machine's own IPv4 address in dotted form: the first interface that is up and not a
// loopback; a loopback address only when the machine has no other; empty when it has none.
QString GetLocalIPAddress();

// Whether `path` names a directory that can be reached now (a lost network mount counts as
// missing). With `follow` clear a symbolic link is not followed, so a link is not a directory.
bool DirectoryReachable(const QString& path, bool follow);

// Colour values hold red in the low byte, then green, then blue.
void SplitColorRGB(TColor c, int32_t& red, int32_t& green, int32_t& blue);
// A component outside 0..255 counts as 0.
TColor ComposeColorRGB(int32_t red, int32_t green, int32_t blue);

// Relative electron density (water 1) of a material of mass density rho in g/cm3.
double RelElectronDensityFromDensity(double rho);

// Lets the pending window events of the calling (GUI) thread run, through the desktop.
void ProcessPendingMessage();
// Waits ms milliseconds while the window events keep flowing.
void WaitWithMessages(uint32_t ms);
