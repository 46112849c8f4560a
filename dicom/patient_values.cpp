/*
 * Builds birth-date and age text: the birth number is decoded only when CzechoSlov is set, the
 * current patient record is the fallback, dates before 1900 are rejected, and the age is a plain
 * year difference against vemra_clock.
 */
#include "dicom/patient_values.h"

#include "core/clock.h"
#include "core/common_settings.h"
#include "core/current_patient.h"
#include "core/patient_registry.h"

#include <QDate>

#include <cstdio>

namespace {

bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }

std::string FormatDate(int year, int month, int day) {
  char text[32];
  std::snprintf(text, sizeof text, "%d%02d%02d", year, month, day);
  return text;
}

bool ValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && QDate::isValid(year, month, day);
}

// The date a birth number states, or empty when it states none.
std::string DateFromBirthNumber(const QString& id) {
  if (id.size() < 6) return {};
  // E.g. "855210/1234" (11 characters, 85 above 53) gives "19" + "85" + month digit 0 + "210",
  // i.e. 19850210.
  QString text = id.size() == 11 && id.left(2).toInt() <= 53 && IsDigit(id[0]) && IsDigit(id[1]) ? QStringLiteral("20") : QStringLiteral("19");
  text += id.left(2);
  QChar month = id[2];
  // Month digits 5 to 9 are lowered by 5 so women's numbers give real months.
  if (IsDigit(month) && month >= u'5') month = QChar(month.unicode() - 5);
  text += month;
  text += id.mid(3, 3);
  for (QChar c : text) {
    if (!IsDigit(c)) return {};
  }
  const int year = text.left(4).toInt(), mon = text.mid(4, 2).toInt(), day = text.mid(6, 2).toInt();
  if (!ValidDate(year, mon, day)) return {};
  return text.toStdString();
}

// The current patient record's birth date; unset (0) decodes to 1899.
std::string DateFromCurrentPatient() {
  const TDataPacienta* patient = CurrentPatient();
  if (!patient) return {};
  const QDate date = OleToDateTime(patient->DatumNarozeni_p()).date();
  if (!date.isValid() || !ValidDate(date.year(), date.month(), date.day())) return {};
  return FormatDate(date.year(), date.month(), date.day());
}

}  // namespace

std::string DatumNarozeniZRodnehoCisla(const QString& PatientID) {
  std::string date;
  if (CommonData && CommonData->CzechoSlov()) date = DateFromBirthNumber(PatientID);
  if (date.empty()) date = DateFromCurrentPatient();
  // The year is all but the last four characters; an unset record decodes to 1899 and is rejected
  // here.
  if (date.size() < 4 || std::stoi(date.substr(0, date.size() - 4)) < 1900) return {};
  return date;
}

std::string VekPacientaDICOM(const QString& PatientID) {
  const std::string date = DatumNarozeniZRodnehoCisla(PatientID);
  if (date.empty()) return "001Y";
  const int age = vemra_clock::Now().date().year() - std::stoi(date.substr(0, 4));
  // A birth year equal to or after the current year gives empty text.
  if (age <= 0) return {};
  char text[16];
  std::snprintf(text, sizeof text, "%03dY", age);
  return text;
}
