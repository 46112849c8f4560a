#pragma once
// Conversion of a water-phantom scanner export (kind SUN) into an MC2 scan file that the MC2
// branch of the measured-data imports reads.

#include <QString>

#include <string>

class TOzrJednotka;

// The fixed values the conversion writes into every scan. The program name also marks a file as
// written by this conversion: only such a file is replaced under the derived output name.
namespace scanner_export {
inline constexpr char kTaskName[] = "Scanner export conversion";
inline constexpr char kProgram[] = "Vemra scanner export conversion 1";
inline constexpr char kMeasDate[] = "01-Jan-2000 0:0:0";
inline constexpr char kDetectorName[] = "Ionization chamber";
inline constexpr char kDetectorSN[] = "000000";
inline constexpr char kDetectorCalibration[] = "1.00";
inline constexpr char kScanSpeeds[] = "10.00; 10.00; 10.00";
inline constexpr char kDelayTimes[] = "0.00; 0.00; 0.00";

// Fixed notation with two decimals after rounding to five significant digits ("-0.00" is
// written "0.00").
std::string Fixed2(double v);
// Fixed notation with ten decimals after rounding to ten significant digits.
std::string Fixed10(double v);
}  // namespace scanner_export

// Converts the export `vstup` into an MC2 file and gives that file's name, or an empty text.
// `vystup` names the output (an existing file of that name is replaced); when empty the output
// is `vstup` with the extension ".mcc", and an existing file of that name is replaced only when
// an earlier conversion wrote it. `rezatHD` cuts depth doses at the surface; `jednotka` (may be
// nullptr) gives the wedge codes. A missing input, an export without scans and a foreign file
// in the way are refused with a beep and a message box; a scan that cannot be converted gives an
// empty result without a message and leaves no file. The file is written whole or not at all.
// Throws EVemraError when the export cannot be read or its scan count is no integer.
QString PrevodSUNnaMC2(const QString& vstup, const QString& vystup, bool rezatHD, const TOzrJednotka* jednotka);
