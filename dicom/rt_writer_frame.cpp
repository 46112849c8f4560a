/*
 * Text and buffer helpers for the RT object writers: decimal formatting with round-half-to-even,
 * UID building and checking, DICOM date and time text, patient sex, and TDataSetWriter. The writer
 * appends encoded elements to one buffer and keeps a stack of open sequences and items, each with
 * the offset of its 32-bit length, which Close patches once the contents are known. A writer built
 * with a context ID reserves room for the P-DATA header that TakePacket fills in; otherwise
 * TakeDataSet hands over the bare data set.
 */
#include "dicom/rt_writer_frame.h"

#include "core/common_settings.h"
#include "core/current_patient.h"
#include "core/numeric.h"
#include "core/patient_registry.h"
#include "core/shared_procedures.h"
#include "core/stream.h"
#include "ct/dicom_uids.h"
#include "dicom/data_elements.h"
#include "dicom/upper_layer.h"
#include "geometry/points.h"
#include "geometry/text_routines.h"

#include <charconv>
#include <cmath>
#include <cstdio>

std::string IntegerText(int64_t value) { return std::to_string(value); }

std::string RoundedText(double value) { return std::to_string(Round(value)); }

// At most p significant digits and exactly d fraction digits, rounded half to even on the shortest
// decimal text of the double, not its binary value: 2.675 with d = 2 gives 2.68.
std::string FixedText(double value, int p, int d) {
  if (!std::isfinite(value)) throw EVemraError("A value that is not a finite number cannot be written");
  if (p < 1 || d < 0) throw EVemraError("Invalid fixed-point format");
  // The shortest decimal form: digits D (no leading zero unless the value is 0) and the number of
  // digits before the point.
  char buf[64];
  // Without a precision, to_chars gives the shortest text that reads back to the same double, e.g.
  // 1234.5 as 1.2345e+03.
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  const std::string sci(buf, res.ptr);
  const size_t ePos = sci.find('e');
  std::string digits;
  for (size_t i = 0; i < ePos; ++i) {
    if (sci[i] != '.') digits += sci[i];
  }
  const int pointPos = std::stoi(sci.substr(ePos + 1)) + 1;
  const int len = int(digits.size());
  // E.g. 1234.5 with p = 12, d = 3: keep = min(12, 7) = 7, at least the 5 digits, so n = 12345,
  // scale -1, printed 1234.500.
  const int keep = std::min(p, pointPos + d);

  // The kept digits as the integer n, worth n x 10^scale.
  std::string n;
  int scale = 0;
  // keep below 0 means the value is under a tenth of the last unit and rounds to zero, e.g.
  // 0.00004 with d = 3 gives 0.000.
  if (keep < 0) {
    n = "0";
    scale = -d;
  } else if (keep >= len) {
    n = digits;
    scale = pointPos - len;
  } else {
    n = digits.substr(0, size_t(keep));
    scale = pointPos - keep;
    const std::string rest = digits.substr(size_t(keep));
    // Exactly half (a 5 with only zeros after it) rounds up only when the last kept digit is odd:
    // 2.5 with d = 0 gives 2, 3.5 gives 4.
    bool up = rest[0] > '5';
    if (rest[0] == '5') {
      const bool beyondHalf = rest.find_first_not_of('0', 1) != std::string::npos;
      const bool lastOdd = !n.empty() && (n.back() - '0') % 2 == 1;
      up = beyondHalf || lastOdd;
    }
    // The carry runs through nines and can add a digit: 9.96 with d = 1 keeps 99, rounds to 100
    // and prints 10.0.
    if (up) {
      int i = int(n.size()) - 1;
      while (i >= 0 && n[size_t(i)] == '9') n[size_t(i--)] = '0';
      if (i >= 0) ++n[size_t(i)];
      else n.insert(n.begin(), '1');
    }
    if (n.empty()) n = "0";
  }
  // scale >= -d here: keep never exceeds pointPos + d.
  if (scale > 0) n.append(size_t(scale), '0');
  const size_t fracDigits = scale < 0 ? size_t(-scale) : 0;
  // Leading zeros give at least one integer digit: n = 5 with scale -3 becomes 0005, printed
  // 0.005.
  if (n.size() <= fracDigits) n.insert(n.begin(), fracDigits + 1 - n.size(), '0');
  std::string intPart = n.substr(0, n.size() - fracDigits);
  std::string frac = n.substr(n.size() - fracDigits);
  frac.append(size_t(d) - fracDigits, '0');
  const bool zero = n.find_first_not_of('0') == std::string::npos;
  std::string out = (value < 0 && !zero) ? "-" : "";
  out += intPart;
  if (d > 0) out += "." + frac;
  return out;
}

std::string PatientPositionText(const T3DPointR& p) {
  return JoinValues({FixedText(p.x, 12, 3), FixedText(p.y, 12, 3), FixedText(p.z, 12, 3)});
}

std::string DegreesText(double degrees) {
  if (!std::isfinite(degrees)) throw EVemraError("An angle is not a finite number");
  // A result that rounds to 360.0 is written as 0.0, so a full turn and zero share one text.
  const std::string t = FixedText(UpravaUhlu(degrees, false), 5, 1);
  return t == "360.0" ? "0.0" : t;
}

std::string JoinValues(const std::vector<std::string>& values) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += '\\';
    out += values[i];
  }
  return out;
}

std::string UIDComponent(std::string_view digits) {
  const size_t first = digits.find_first_not_of('0');
  // Strips leading zeros so a component never starts with 0: 093000 becomes 93000, all zeros
  // become 0.
  return first == std::string_view::npos ? std::string("0") : std::string(digits.substr(first));
}

std::string CutUIDToComponents(std::string_view uid) {
  if (uid.size() <= 64) return std::string(uid);
  // A dot at position 64 means the first 64 characters end on a component boundary; otherwise the
  // cut goes back to the last dot, and no dot at all leaves empty text, which CheckBuiltUID
  // rejects.
  if (uid[64] == '.') return std::string(uid.substr(0, 64));
  const size_t dot = uid.substr(0, 64).rfind('.');
  return std::string(uid.substr(0, dot == std::string_view::npos ? 0 : dot));
}

void CheckBuiltUID(std::string_view uid, std::string_view element) {
  bool valid = !uid.empty() && uid.size() <= 64;
  size_t start = 0;
  while (valid && start <= uid.size()) {
    size_t end = uid.find('.', start);
    if (end == std::string_view::npos) end = uid.size();
    const std::string_view c = uid.substr(start, end - start);
    // Each dot-separated component must be non-empty, digits only and without a leading zero
    // unless it is 0; a trailing dot leaves an empty last component and fails.
    valid = !c.empty() && c.find_first_not_of("0123456789") == std::string_view::npos && (c.size() == 1 || c[0] != '0');
    start = end + 1;
  }
  if (!valid) {
    throw EVemraError("The UID \"" + std::string(uid) + "\" of " + std::string(element) + " is not a valid UID");
  }
}

std::string FreshInstanceUID(int kind, std::string_view element) {
  const std::string uid = UIDRoot() + "." + std::to_string(kind) + "." + UIDTimeStamp();
  CheckBuiltUID(uid, element);
  return uid;
}

std::string DicomDate(const QDateTime& t) {
  const QDate d = t.date();
  char text[32];
  std::snprintf(text, sizeof text, "%d%02d%02d", d.year(), d.month(), d.day());
  return text;
}

std::string DicomTime(const QDateTime& t) {
  const QTime c = t.time();
  char text[16];
  std::snprintf(text, sizeof text, "%02d%02d%02d", c.hour(), c.minute(), c.second());
  return text;
}

std::string_view SpecificCharacterSet(bool latin1) { return latin1 ? "ISO_IR 100" : "ISO_IR 192"; }

void CheckWriterTransferSyntax(std::string_view transferSyntax) {
  if (transferSyntax != kImplicitVRLittleEndian && transferSyntax != kExplicitVRLittleEndian) {
    throw EVemraError("Not supported Transfer Syntax!");
  }
}

const TCommonData& WriterSettings() {
  if (!CommonData) throw EVemraError("There are no common settings");
  return *CommonData;
}

std::string_view PatientSexOfRecord() {
  const TDataPacienta* patient = CurrentPatient();
  if (!patient) return "O";
  switch (patient->Sex_p()) {
    case muz: return "M";
    case zena: return "F";
    default: return "O";
  }
}

std::string_view PatientSexOfBirthNumber(const QString& patientID) {
  if (!WriterSettings().CzechoSlov()) return PatientSexOfRecord();
  // Outside Czech/Slovak settings the record decides; an ID of two characters or fewer gives M, a
  // non-digit third character throws, and a digit above 1, as in months raised by 5, gives F.
  if (patientID.size() <= 2) return "M";
  const QChar c = patientID[2];
  if (c < u'0' || c > u'9') {
    throw EVemraError("The patient ID \"" + patientID.toStdString() + "\" is not a birth number");
  }
  return c.unicode() - u'0' > 1 ? "F" : "M";
}

std::string ReferenceUID(const QString& uid, const QString& base, std::string_view extra, const QDateTime& now,
                         std::string_view element) {
  const std::string given = uid.toStdString();
  // A UID passing IsValidUID is returned as it is; otherwise one is built from base (or 1), extra,
  // and the date and time as components (time 09:30:00 adds 93000), cut to 64 and checked.
  if (IsValidUID(given)) return given;
  const std::string built = CutUIDToComponents((base.isEmpty() ? std::string("1") : base.toStdString()) + "." +
                                               std::string(extra) + UIDComponent(DicomDate(now)) + "." +
                                               UIDComponent(DicomTime(now)));
  CheckBuiltUID(built, element);
  return built;
}

TDataSetWriter::TDataSetWriter(std::string_view transferSyntax, bool latin1)
    : transferSyntax_(transferSyntax), latin1_(latin1) {
  CheckWriterTransferSyntax(transferSyntax);
  Add(dcm::SpecificCharacterSet, SpecificCharacterSet(latin1));
}

TDataSetWriter::TDataSetWriter(std::string_view transferSyntax, bool latin1, uint8_t packetContextId)
    : transferSyntax_(transferSyntax), latin1_(latin1), contextId_(packetContextId) {
  CheckWriterTransferSyntax(transferSyntax);
  // A header for length 0 is made only to learn its size; the zero bytes hold its place until
  // TakePacket writes the real one.
  headRoom_ = CreatePDataHeader(0, packetContextId, kLastDataSetFragment).size();
  bytes_.assign(headRoom_, 0);
  Add(dcm::SpecificCharacterSet, SpecificCharacterSet(latin1));
}

void TDataSetWriter::BeginWords(const TDataElement& e, size_t count) {
  if (e.vr != "OW") throw EVemraError("Words cannot be the value of " + std::string(e.tag) + " " + std::string(e.vr));
  // The bound keeps 2 x count an even length no higher than 0xFFFFFFFE, since 0xFFFFFFFF would
  // mean undefined length.
  if (count > (0xFFFFFFFEu / 2)) throw EVemraError("Value of " + std::string(e.tag) + " is too long");
  // The element with an empty value gives its head; its length is then the words' bytes.
  AppendByteArray(bytes_, CreateDCMElementBin(e.tag, e.vr, ByteView(), transferSyntax_));
  // In both implicit and explicit VR the 32-bit length ends the head; the caller must then append
  // exactly count words through AppendWords.
  PutUint32LE(bytes_, bytes_.size() - 4, uint32_t(2 * count));
  bytes_.reserve(bytes_.size() + 2 * count + 4096);
}

void TDataSetWriter::AppendWords(std::span<const uint16_t> words) {
  uint8_t little[2 * 4096];
  for (size_t done = 0; done < words.size();) {
    const size_t n = std::min(words.size() - done, sizeof little / 2);
    for (size_t k = 0; k < n; ++k) {
      little[2 * k] = uint8_t(words[done + k] & 0xFF);
      little[2 * k + 1] = uint8_t(words[done + k] >> 8);
    }
    bytes_.insert(bytes_.end(), little, little + 2 * n);
    done += n;
  }
}

ByteArray TDataSetWriter::TakePacket() {
  if (headRoom_ == 0) throw EVemraError("The data set was not built for a packet");
  if (!open_.empty()) throw EVemraError("The data set still has an open sequence");
  const ByteArray head = CreatePDataHeader(bytes_.size() - headRoom_, contextId_, kLastDataSetFragment);
  // The header is copied over the reserved room in place, so its size must equal the room or data
  // set bytes would be overwritten or a gap left.
  if (head.size() != headRoom_) throw EVemraError("The packet head does not fit its room");
  std::copy(head.begin(), head.end(), bytes_.begin());
  return std::move(bytes_);
}

QString TDataSetWriter::Text(const QString& s) const { return TransliterateToAscii(s, latin1_); }

void TDataSetWriter::Put(std::string_view tag, std::string_view vr, const QString& value) {
  AppendByteArray(bytes_, CreateDCMElement(tag, vr, value, transferSyntax_, latin1_));
}

void TDataSetWriter::Add(const TDataElement& e, std::string_view value) {
  Add(e, QString::fromLatin1(value.data(), qsizetype(value.size())));
}

void TDataSetWriter::Add(const TDataElement& e, const QString& value) { Put(e.tag, e.vr, value); }

void TDataSetWriter::AddText(const TDataElement& e, const QString& value) { Add(e, Text(value)); }

void TDataSetWriter::AddFitted(const TDataElement& e, const QString& value) { AddCut(e, Text(value)); }

void TDataSetWriter::AddCut(const TDataElement& e, const QString& text) {
  qsizetype limit = -1;
  if (e.vr == "SH") limit = 16;
  else if (e.vr == "LO" || e.vr == "PN") limit = 64;
  // Other VRs are not cut; with Latin-1 each character is one byte, so cutting by characters is
  // cutting by bytes.
  if (limit < 0 || latin1_) {
    Add(e, limit < 0 ? text : text.left(limit));
    return;
  }
  qsizetype bytes = 0, end = 0;
  while (end < text.size()) {
    const bool pair = text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate();
    const char32_t c = pair ? QChar::surrogateToUcs4(text[end], text[end + 1]) : text[end].unicode();
    // Without Latin-1, characters are counted by their UTF-8 size and the cut stops before the
    // limit is passed, never splitting a surrogate pair: 40 two-byte letters in an LO keep 32.
    const qsizetype size = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    if (bytes + size > limit) break;
    bytes += size;
    end += pair ? 2 : 1;
  }
  Add(e, text.left(end));
}

void TDataSetWriter::AddBin(const TDataElement& e, ByteView value) {
  AppendByteArray(bytes_, CreateDCMElementBin(e.tag, e.vr, value, transferSyntax_));
}

void TDataSetWriter::BeginSequence(const TDataElement& e) {
  if (e.vr != "SQ") throw EVemraError(std::string(e.tag) + " " + std::string(e.vr) + " is no sequence");
  Put(e.tag, e.vr, QString());
  // The offset of the 4-byte length just written is pushed so Close can patch it.
  open_.push_back({bytes_.size() - 4, false});
}

void TDataSetWriter::BeginItem() {
  if (open_.empty() || open_.back().item) throw EVemraError("An item can only be opened inside a sequence");
  Put(kItemTag, kItemTag, QString());
  open_.push_back({bytes_.size() - 4, true});
}

void TDataSetWriter::EndItem() { Close(true); }

void TDataSetWriter::EndSequence() { Close(false); }

void TDataSetWriter::Close(bool item) {
  // Closes must match the innermost open kind, so EndSequence with an item still open throws.
  if (open_.empty() || open_.back().item != item) {
    throw EVemraError(item ? "No item is open" : "No sequence is open, or an item in it is");
  }
  const size_t at = open_.back().lengthAt;
  open_.pop_back();
  // The length counts every byte after the length field, e.g. an item holding 50 bytes of elements
  // gets 50.
  const size_t length = bytes_.size() - (at + 4);
  if (length > 0xFFFFFFFEu) throw EVemraError("Sequence too long for a defined length");
  PutUint32LE(bytes_, at, uint32_t(length));
}

void TDataSetWriter::AddReference(const TDataElement& e, std::string_view classUID, const QString& instanceUID) {
  BeginSequence(e);
  BeginItem();
  Add(dcm::ReferencedSOPClassUID, classUID);
  Add(dcm::ReferencedSOPInstanceUID, instanceUID);
  EndItem();
  EndSequence();
}

ByteArray TDataSetWriter::TakeDataSet() {
  if (headRoom_ != 0) throw EVemraError("The data set was built for a packet");
  if (!open_.empty()) throw EVemraError("The data set still has an open sequence");
  return std::move(bytes_);
}

ByteArray PDataPacket(ByteView dataSet, uint8_t contextId) {
  ByteArray packet = CreatePDataHeader(dataSet.size(), contextId, kLastDataSetFragment);
  AppendByteArray(packet, dataSet);
  return packet;
}
