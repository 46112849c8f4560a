#pragma once
// What every RT object writer shares: the number formats of the values, the date and time texts,
// the character-set choice with its text handling, a data-set writer that appends encoded elements
// and assembles nested sequences with defined lengths, and the one-PDV data-transfer packet that
// carries the finished data set.
//
// A writer appends elements in its fixed order; it never builds a parsed model of the data set.
// Failures are thrown (EVemraError) and turned by the writer into an empty result and one line.

#include "core/types.h"
#include "dicom/byte_buffer.h"
#include "dicom/data_dictionary.h"

#include <QDateTime>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// --- Number formats ---
// Decimal integer, minus sign when negative.
std::string IntegerText(int64_t value);
// The value rounded to the nearest integer, halves to even. Throws for NaN, infinity or a value
// beyond 32 bits.
std::string RoundedText(double value);
// The value rounded once, halves to even on its shortest decimal form, to p significant digits
// and at most d decimals, then written in fixed-point form with exactly d decimals and a point
// (5/2: 12.3456 -> "12.35", 1234.567 -> "1234.60"; 8/6: 100 -> "100.000000"). A value that rounds
// to zero carries no sign. Throws for NaN or infinity.
std::string FixedText(double value, int p, int d);
// A patient position (Image Position (Patient)) as three values of three decimals each, within
// the 16 characters of DS: the image and the dose of one study then agree within 0.002 mm.
std::string PatientPositionText(const T3DPointR& p);
// An angle in degrees brought into [0, 360) and written fixed 5/1; one that would read 360.0 is
// the direction of 0 and is written "0.0". Throws for an angle that is not a finite number.
std::string DegreesText(double degrees);
// Texts joined with "\", no separator at the end.
std::string JoinValues(const std::vector<std::string>& values);

// --- UIDs the writers build ---
// A number text as a UID component: leading zeros dropped, a text of zeros (or none) becoming "0".
std::string UIDComponent(std::string_view digits);
// A UID longer than 64 characters cut after its last whole component within them.
std::string CutUIDToComponents(std::string_view uid);
// Throws, naming the element, unless the UID is valid: at most 64 characters, components of
// digits without leading zeros, separated by single points.
void CheckBuiltUID(std::string_view uid, std::string_view element);

// A new SOP Instance UID for one export: the installation's root, the kind of object (7 DRR,
// 8 simulator image, 9 dose; the study's own objects use 1 to 6) and the time stamp that no other
// UID of this run carries, so that every export is an instance of its own and an archive keeps
// each. Throws when the UID would not be valid.
std::string FreshInstanceUID(int kind, std::string_view element);

// --- Dates and times ---
// YYYYMMDD (the year as a number, month and day with two digits) and HHMMSS.
std::string DicomDate(const QDateTime& t);
std::string DicomTime(const QDateTime& t);

// --- Character set ---
// "ISO_IR 100" for Latin-1 data sets, "ISO_IR 192" for UTF-8 ones.
std::string_view SpecificCharacterSet(bool latin1);

// Throws "Not supported Transfer Syntax!" for anything but implicit or explicit VR little endian.
void CheckWriterTransferSyntax(std::string_view transferSyntax);

// --- Values every writer takes from the installation ---
class TCommonData;
// The common settings; throws when there are none.
const TCommonData& WriterSettings();
// (0010,0040) from the current patient record: "M", "F", or "O" without a record or sex.
std::string_view PatientSexOfRecord();
// (0010,0040) of the structure-set and image writers: when patient IDs are birth numbers, "F"
// when the ID's third character is above 1, else "M" ("M" also for an ID of two characters or
// fewer), and a third character that is no digit ends the run; otherwise PatientSexOfRecord.
std::string_view PatientSexOfBirthNumber(const QString& patientID);
// A referenced instance UID: the given one when valid, else the fallback base ("1" when empty),
// ".", extra, Today, ".", Now, cut after its last whole component within 64 characters. Throws,
// naming the element, when even that is no valid UID.
std::string ReferenceUID(const QString& uid, const QString& base, std::string_view extra, const QDateTime& now,
                         std::string_view element);

// One data set being written. Elements are given by their dictionary entry (dicom/data_dictionary.h),
// which brings the tag and the VR, and go through CreateDCMElement with the writer's transfer
// syntax and character-set flag. A sequence is opened with its SQ element of length 0, each item
// with an item element of length 0; closing one patches its 32-bit length (little-endian) with
// the bytes appended since, so sequences nest to any depth.
class TDataSetWriter {
 public:
  // Checks the transfer syntax (CheckWriterTransferSyntax) and writes Specific Character Set
  // (0008,0005) as the first element.
  TDataSetWriter(std::string_view transferSyntax, bool latin1);
  // The same, the data set built behind room for the packet head, so that TakePacket hands over
  // the finished packet without copying it (for data sets of many megabytes).
  TDataSetWriter(std::string_view transferSyntax, bool latin1, uint8_t packetContextId);

  bool Latin1() const { return latin1_; }
  std::string_view TransferSyntax() const { return transferSyntax_; }

  // The text handling of user texts: plain ASCII under Latin-1, unchanged under UTF-8.
  QString Text(const QString& s) const;

  // A value written as it stands (codes, numbers, UIDs, dates).
  void Add(const TDataElement& e, std::string_view value);
  void Add(const TDataElement& e, const QString& value);
  void Add(const TDataElement& e, const char* value) { Add(e, std::string_view(value)); }
  void Add(const TDataElement& e, const std::string& value) { Add(e, std::string_view(value)); }
  // A user text: passes the text handling first.
  void AddText(const TDataElement& e, const QString& value);
  // A user text as AddText, then cut at a whole character to what its VR holds in bytes (SH 16,
  // LO and PN 64): under UTF-8 an accented letter takes two bytes, which a cut by characters
  // would let run past the VR's length.
  void AddFitted(const TDataElement& e, const QString& value);
  // A text that has had its text handling already, cut as AddFitted cuts.
  void AddCut(const TDataElement& e, const QString& text);
  // A value given as bytes (pixel data as OW, a tag pointer as AT).
  void AddBin(const TDataElement& e, ByteView value);
  // An OW value of `count` 16-bit words written in place: fill(words) is called with spans of at
  // most a few thousand words until all are given, each filled in order; nothing of full size is
  // zeroed or copied on the way. An odd count cannot happen; a count beyond 32-bit lengths, or an
  // element not of VR OW, throws.
  template <class Fill>
  void AddWords(const TDataElement& e, size_t count, Fill&& fill) {
    BeginWords(e, count);
    uint16_t chunk[4096];
    for (size_t done = 0; done < count;) {
      const size_t n = std::min(count - done, std::size(chunk));
      fill(std::span<uint16_t>(chunk, n));
      AppendWords(std::span<const uint16_t>(chunk, n));
      done += n;
    }
  }

  // Throws for an element not of VR SQ.
  void BeginSequence(const TDataElement& e);
  void BeginItem();
  void EndItem();
  void EndSequence();
  // A sequence of one item holding Referenced SOP Class UID and Referenced SOP Instance UID.
  void AddReference(const TDataElement& e, std::string_view classUID, const QString& instanceUID);

  // The encoded data set; throws while a sequence or item is open, or when built for a packet.
  ByteArray TakeDataSet();
  // The data set in its P-DATA-TF packet (as PDataPacket gives it); only for a writer built with
  // a context ID.
  ByteArray TakePacket();

 private:
  struct Open {
    size_t lengthAt;  // offset of the 32-bit length to patch
    bool item;
  };
  void Close(bool item);
  void Put(std::string_view tag, std::string_view vr, const QString& value);
  void BeginWords(const TDataElement& e, size_t count);
  void AppendWords(std::span<const uint16_t> words);

  std::string transferSyntax_;
  bool latin1_;
  ByteArray bytes_;
  std::vector<Open> open_;
  size_t headRoom_ = 0;  // bytes kept for the packet head
  uint8_t contextId_ = 0;
};

// The data set in one P-DATA-TF PDU with one PDV marked as the last data-set fragment:
// the 12-byte head (PDU length = size + 6, PDV length = size + 2, both big-endian), then the data.
ByteArray PDataPacket(ByteView dataSet, uint8_t contextId);
