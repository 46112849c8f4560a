#pragma once
// The time stamp that ends every DICOM UID the system makes, and the checks a UID must pass
// before it is written.

#include <string>

// "<date text>.<time text>" of the current moment of the injectable clock: year, month and day,
// then hour, minute, second and millisecond, each in decimal without padding. A time text never
// starts with a zero unless it is "0" (DICOM forbids leading zeros in a component). Within one
// run no text is handed out twice: when the current moment's text was given before, the next
// millisecond is taken, until the text is new. Thread-safe.
std::string UIDTimeStamp();

// The stamp text of one moment, without the one-run guard.
std::string UIDTimeStampText(int year, int month, int day, int hour, int minute, int second, int msec);

// The longest UID that DICOM allows.
inline constexpr std::size_t kMaxUIDLength = 64;
