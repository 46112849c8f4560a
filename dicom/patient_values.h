#pragma once
// Patient's Birth Date (0010,0030) and Patient's Age (0010,1010) of the RT object writers, from the
// patient ID they are given. Where the installation's patient IDs are Czech/Slovak birth numbers
// (TCommonData::CzechoSlov) the date is read from the number: characters 1-2 the year within the
// century, character 3 the first month digit (raised by 5 for women), 4-6 the second month digit
// and the day. Otherwise, or when the number gives no valid date, the birth date of the current
// patient record is used. Both routines are stateless, never throw, and give 8-bit text.

#include <QString>

#include <string>

// YYYYMMDD, or empty when there is no valid birth date from 1900 on.
std::string DatumNarozeniZRodnehoCisla(const QString& PatientID);

// The age in whole calendar years (current year less birth year) as three digits and "Y" (more
// digits from 1000 on); "001Y" when there is no birth date; empty for an age of 0 or less.
std::string VekPacientaDICOM(const QString& PatientID);
