// The RT Plan reader: its frame, the structure check, the values of one item, the plan level,
// the fraction groups and the dose references. The beams are in rtplan_reader_beams.cpp.

#include "dicom/rtplan_reader.h"

#include "core/clock.h"
#include "core/dose_points.h"
#include "core/error_output.h"
#include "core/numeric.h"
#include "core/text_scanner.h"
#include "ct/slice.h"
#include "ct/structures.h"
#include "ct/study.h"
#include "dicom/data_dictionary.h"
#include "dicom/data_elements.h"
#include "dicom/rtplan_reader_run.h"
#include "dicom/upper_layer.h"
#include "plan/plan.h"

#include <QDateTime>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace rtplan_reader {

namespace {

constexpr uint32_t kUndefinedLength = 0xFFFFFFFF;
constexpr uint32_t kItem = DicomTag(0xFFFE, 0xE000);
constexpr uint32_t kItemDelimitation = DicomTag(0xFFFE, 0xE00D);
constexpr uint32_t kSequenceDelimitation = DicomTag(0xFFFE, 0xE0DD);
// The look-up's own bound on nested undefined-length sequences.
constexpr int kMaxNesting = 128;

// The sequences the reader walks: in implicit VR a defined-length value of one of these is
// checked item by item, since nothing else tells a sequence from other bytes there.
constexpr uint32_t kReadSequences[] = {
    dcm::FractionGroupSequence.Tag(),
    dcm::ReferencedBeamSequence.Tag(),
    dcm::ReferencedDoseReferenceSequence.Tag(),
    dcm::DoseReferenceSequence.Tag(),
    dcm::BeamSequence.Tag(),
    dcm::PrimaryFluenceModeSequence.Tag(),
    dcm::BeamLimitingDeviceSequence.Tag(),
    dcm::WedgeSequence.Tag(),
    dcm::BlockSequence.Tag(),
    dcm::ControlPointSequence.Tag(),
    dcm::WedgePositionSequence.Tag(),
    dcm::BeamLimitingDevicePositionSequence.Tag(),
};

bool IsReadSequence(uint32_t tag) {
  for (uint32_t t : kReadSequences)
    if (t == tag) return true;
  return false;
}

bool HasLongLength(uint8_t a, uint8_t b) {
  static constexpr const char* kLong[] = {"OB", "OW", "SQ", "UN", "UT", "OD", "OF", "OL", "OV", "SV", "UC", "UR", "UV"};
  for (const char* v : kLong)
    if (a == uint8_t(v[0]) && b == uint8_t(v[1])) return true;
  return false;
}

// One walk over encoded elements, sequences and items, every length checked against the bytes.
class TStructureWalk {
 public:
  TStructureWalk(ByteView d, bool explicitVR) : d_(d), explicit_(explicitVR) {}

  // Elements from p up to end; with toDelimiter up to and including an item delimitation item.
  // Returns the position behind the last byte used.
  size_t Elements(size_t p, size_t end, bool toDelimiter, bool ex, int depth) const {
    for (;;) {
      if (!toDelimiter && p == end) return p;
      if (end - p < 8) Damage(p, toDelimiter ? "an item has no delimitation item before the end of the data"
                                             : "an element header runs past the end of the data");
      const uint32_t tag = ReadUint32LE(d_, p);
      if (toDelimiter && tag == kItemDelimitation) {
        if (ReadUint32LE(d_, p + 4) != 0) Damage(p, "an item delimitation item has a length");
        return p + 8;
      }
      if ((tag & 0xFFFF) == 0xFFFE) Damage(p, "an item or delimiter stands outside a sequence");
      size_t q = p + 4;
      uint32_t len = 0;
      bool sequence = false, implicitItems = !ex;
      if (ex) {
        const uint8_t a = d_[q], b = d_[q + 1];
        if (HasLongLength(a, b)) {
          if (end - p < 12) Damage(p, "an element header runs past the end of the data");
          len = ReadUint32LE(d_, q + 4);
          q += 8;
          sequence = a == 'S' && b == 'Q';
          implicitItems = a == 'U' && b == 'N';
        } else {
          len = ReadUint16LE(d_, q + 2);
          q += 4;
        }
      } else {
        len = ReadUint32LE(d_, q);
        q += 4;
        sequence = IsReadSequence(tag);
      }
      if (len == kUndefinedLength) {
        p = Items(q, end, true, !implicitItems, depth + 1, tag);
        continue;
      }
      if (len > end - q) Damage(p, "element " + TagText(tag) + " runs past the end of its data");
      if (sequence) Items(q, q + len, false, !implicitItems, depth + 1, tag);
      p = q + len;
    }
  }

  // The items of one sequence from p; with toDelimiter up to and including its delimitation item.
  size_t Items(size_t p, size_t end, bool toDelimiter, bool ex, int depth, uint32_t owner) const {
    if (depth > kMaxNesting) Damage(p, "sequences are nested deeper than " + std::to_string(kMaxNesting) + " levels");
    for (;;) {
      if (!toDelimiter && p == end) return p;
      if (end - p < 8) Damage(p, "sequence " + TagText(owner) + (toDelimiter ? " has no delimitation item before the end of the data"
                                                                            : " holds an item that runs past its end"));
      const uint32_t tag = ReadUint32LE(d_, p);
      const uint32_t len = ReadUint32LE(d_, p + 4);
      if (toDelimiter && tag == kSequenceDelimitation) {
        if (len != 0) Damage(p, "a sequence delimitation item has a length");
        return p + 8;
      }
      if (tag != kItem) Damage(p, "sequence " + TagText(owner) + " holds something other than an item");
      if (len == kUndefinedLength) {
        p = Elements(p + 8, end, true, ex, depth);
        continue;
      }
      if (len > end - p - 8) Damage(p, "an item of sequence " + TagText(owner) + " runs past the end of its sequence");
      Elements(p + 8, p + 8 + len, false, ex, depth);
      p += 8 + size_t(len);
    }
  }

  // The items of a sequence value, each as its own elements.
  std::vector<ByteView> Split(uint32_t owner) const {
    std::vector<ByteView> items;
    size_t p = 0;
    const size_t n = d_.size();
    while (p < n) {
      if (n - p < 8) Damage(p, "sequence " + TagText(owner) + " holds an item that runs past its end");
      if (ReadUint32LE(d_, p) != kItem) Damage(p, "sequence " + TagText(owner) + " holds something other than an item");
      const uint32_t len = ReadUint32LE(d_, p + 4);
      if (len == kUndefinedLength) {
        const size_t end = Elements(p + 8, n, true, explicit_, 0);
        items.push_back(d_.subspan(p + 8, end - 8 - (p + 8)));
        p = end;
      } else {
        if (len > n - p - 8) Damage(p, "an item of sequence " + TagText(owner) + " runs past the end of its sequence");
        items.push_back(d_.subspan(p + 8, len));
        p += 8 + size_t(len);
      }
    }
    return items;
  }

 private:
  [[noreturn]] void Damage(size_t at, const std::string& what) const {
    throw std::runtime_error("damaged data set: " + what + " (offset " + std::to_string(at) + ")");
  }

  ByteView d_;
  bool explicit_;
};

}  // namespace

std::string TagText(uint32_t tag) {
  char s[16];
  std::snprintf(s, sizeof s, "(%04X,%04X)", unsigned(tag & 0xFFFF), unsigned(tag >> 16));
  return s;
}

double Loose(const QString& s, bool* ok) {
  double v = 0;
  int32_t error = 0;
  StrToDoubleLoose(s, v, error);
  if (ok) *ok = error == 0;
  return v;
}

void CheckStructure(ByteView dataSet, bool explicitVR) {
  TStructureWalk(dataSet, explicitVR).Elements(0, dataSet.size(), false, explicitVR, 0);
}

QString TReading::Text(ByteView item, uint32_t tag) const {
  return TrimBlanksAndControls(QString::fromLatin1(BytesToAnsi(Raw(item, tag))));
}

QString TReading::CharsetText(ByteView item, uint32_t tag) const {
  return TrimBlanksAndControls(BytesToText(Raw(item, tag), utf8));
}

int32_t TReading::Integer(ByteView item, uint32_t tag) const {
  const QString t = Text(item, tag);
  const std::string s = t.toStdString();
  size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  bool good = i < s.size() && s.size() - i <= 10;
  for (size_t k = i; good && k < s.size(); ++k) good = s[k] >= '0' && s[k] <= '9';
  if (good) {
    const long long v = std::stoll(s);
    if (v >= INT32_MIN && v <= INT32_MAX) return int32_t(v);
  }
  // A damaged value can be long: the message shows its beginning.
  const std::string shown = s.size() > 32 ? s.substr(0, 32) + "..." : s;
  throw std::runtime_error("value of " + TagText(tag) + " is not an integer: \"" + shown + "\"");
}

double TReading::Decimal(ByteView item, uint32_t tag) const { return Loose(Text(item, tag)); }

QStringList TReading::Fields(ByteView item, uint32_t tag) const {
  QStringList fields;
  const QString t = Text(item, tag);
  if (t.isEmpty()) return fields;
  ScanSetText(t);
  QString f;
  while (ScanFieldToFlag(f, QLatin1Char('\\'))) fields.append(f);
  return fields;
}

TSequence TReading::Sequence(ByteView item, uint32_t tag) const {
  TSequence s;
  s.value = Raw(item, tag);
  s.items = TStructureWalk(s.value, explicitVR).Split(tag);
  return s;
}

T3DPointR TReading::PlanningPoint(ByteView item, uint32_t tag) const {
  const QStringList f = Fields(item, tag);
  if (f.size() < 3) throw std::runtime_error(TagText(tag) + " holds fewer than three coordinates");
  if (study->PocetRezu() < 1 || !study->Rez(0)) throw std::runtime_error("The study has no slices");
  return study->Rez(0)->ShiftBodu_DicomToVmr({Loose(f[0]), Loose(f[1]), Loose(f[2])});
}

const TFractionRow& TReading::FirstFractionRow() const {
  if (fractions.empty()) throw std::runtime_error("no fraction group references a beam");
  return fractions.front();
}

namespace {

constexpr std::string_view kRTPlanStorage = "1.2.840.10008.5.1.4.1.1.481.5";

// Storage classes that are not offered to peers but that an RT Plan reader may be handed.
constexpr std::pair<std::string_view, std::string_view> kRecordClasses[] = {
    {"1.2.840.10008.5.1.4.1.1.481.4", "RT Beams Treatment Record Storage"},
    {"1.2.840.10008.5.1.4.1.1.481.6", "RT Brachy Treatment Record Storage"},
    {"1.2.840.10008.5.1.4.1.1.481.7", "RT Treatment Summary Record Storage"},
    {"1.2.840.10008.5.1.4.1.1.481.9", "RT Ion Beams Treatment Record Storage"},
};

std::string SopClassName(std::string_view uid) {
  for (const TSopClass& c : kSopClasses)
    if (c.uid == uid) return std::string(c.name) + ", " + std::string(uid);
  for (const auto& [classUid, name] : kRecordClasses)
    if (classUid == uid) return std::string(name) + ", " + std::string(uid);
  return std::string(uid.substr(0, 64));
}

// Only an RT Plan of beams can be read: any other object (an ion plan, a treatment record) would
// come back as a plan without beams, and so would a brachytherapy plan, which shares the class.
void CheckObject(const TReading& r, ByteView ds) {
  const std::string uid = r.Text(ds, dcm::SOPClassUID.Tag()).toStdString();
  if (uid.empty()) throw std::runtime_error("the data set is not an RT Plan (no SOP Class UID (0008,0016))");
  if (uid != kRTPlanStorage) throw std::runtime_error("the data set is not an RT Plan (SOP Class " + SopClassName(uid) + ")");
  for (const auto& [tag, what] :
       {std::pair{dcm::ApplicationSetupSequence.Tag(), "Application Setup Sequence (300A,0230)"},
        std::pair{dcm::BrachyTreatmentTechnique.Tag(), "Brachy Treatment Technique (300A,0200)"}}) {
    if (r.Has(ds, tag)) throw std::runtime_error(std::string("the data set is a brachytherapy plan (") + what + "), not a plan of beams");
  }
}

void ReadFractionGroups(TReading& r, ByteView ds) {
  const TSequence groups = r.Sequence(ds, dcm::FractionGroupSequence.Tag());
  for (ByteView g : groups.items) {
    if (!r.Has(g, dcm::FractionGroupNumber.Tag())) continue;
    const int32_t planned =
        r.Has(g, dcm::NumberOfFractionsPlanned.Tag()) ? r.Integer(g, dcm::NumberOfFractionsPlanned.Tag()) : 0;
    const TSequence beams = r.Sequence(g, dcm::ReferencedBeamSequence.Tag());
    if (beams.items.empty()) continue;
    TFractionRow row;
    row.group = r.Text(g, dcm::FractionGroupNumber.Tag());
    row.fractions = planned;
    for (ByteView b : beams.items) {
      if (!r.Has(b, dcm::ReferencedBeamNumber.Tag())) continue;
      TFractionEntry e;
      e.beam = r.Integer(b, dcm::ReferencedBeamNumber.Tag());
      e.dose = r.Decimal(b, dcm::BeamDose.Tag());
      e.meterset = r.Decimal(b, dcm::BeamMeterset.Tag());
      if (e.meterset == 0) e.meterset = 1.0;
      row.entries.push_back(e);
    }
    r.fractions.push_back(std::move(row));
    // The group's Referenced Dose Reference Sequence carries nothing the plan keeps.
  }
}

// The plan holds one number of fractions and one meterset per beam: fraction groups that differ
// cannot be folded into it without giving some beam in the wrong number of fractions.
void CheckFractionGroups(const TReading& r) {
  const auto differs = [&](const TFractionRow& row) {
    return row.fractions != r.fractions.front().fractions || row.entries != r.fractions.front().entries;
  };
  if (std::none_of(r.fractions.begin(), r.fractions.end(), differs)) return;
  std::string groups;
  for (const TFractionRow& row : r.fractions) groups += (groups.empty() ? "" : ", ") + row.group.left(16).toStdString();
  throw std::runtime_error("the fraction groups " + groups +
                           " differ in their beams or fractions; a plan of several fraction groups cannot be read");
}

void ReadDoseReferences(TReading& r, ByteView ds, double& dosePerFraction) {
  TOzarovaciPlan& plan = *r.plan;
  const TSequence refs = r.Sequence(ds, dcm::DoseReferenceSequence.Tag());
  for (ByteView item : refs.items) {
    if (!r.Has(item, dcm::DoseReferenceNumber.Tag())) continue;
    const QString name = r.Text(item, dcm::DoseReferenceDescription.Tag());
    const T3DPointR at = r.Has(item, dcm::DoseReferencePointCoordinates.Tag())
                             ? r.PlanningPoint(item, dcm::DoseReferencePointCoordinates.Tag())
                             : T3DPointR{kUnset, kUnset, kUnset};
    if (r.Text(item, dcm::DoseReferenceType.Tag()) == QStringLiteral("TARGET")) {
      const double prescribed = r.Decimal(item, dcm::TargetPrescriptionDose.Tag());
      if (prescribed > 0) {
        const int32_t fractions = r.FirstFractionRow().fractions;
        // A dose over no fractions would be infinite: refuse it rather than store it.
        if (fractions <= 0) throw std::runtime_error("the first fraction group plans no fractions");
        plan.setDavkaNaFrakci_p(prescribed / fractions);
        plan.DavkoveBody_p()->AddICRUPoint(at, QStringLiteral("ICRU"));
        dosePerFraction = plan.DavkaNaFrakci_p();
      }
      if (r.Has(item, dcm::TargetMaximumDose.Tag())) plan.DavkoveBody_p()->AddDosePoint(at, name);
    } else {
      if (r.Has(item, dcm::OrganAtRiskFullVolumeDose.Tag())) plan.DavkoveBody_p()->AddDosePoint(at, name);
      if (r.Has(item, dcm::OrganAtRiskMaximumDose.Tag())) plan.DavkoveBody_p()->AddDosePoint(at, name);
    }
  }
}

bool IsUnset(const T3DPointR& p) { return p.x == kUnset || p.y == kUnset || p.z == kUnset; }

// The ICRU point stays where it is only when it is set and lies in the body; otherwise it moves
// to the first beam's central point.
void CheckIcruPoint(TReading& r) {
  TOzarovaciPlan& plan = *r.plan;
  if (plan.PocetPoli() < 1) return;
  const TDavkovyBod* icru = plan.DavkoveBody_p()->ICRUPoint_p();
  bool keep = icru && !IsUnset(icru->P);
  if (keep) {
    const QString body = r.study->Struktury_p() ? r.study->Struktury_p()->GetNazevStrukturyTelo() : QString();
    keep = r.study->BodUvnitrStruktury(icru->P, body);
  }
  if (!keep) plan.DavkoveBody_p()->AddICRUPoint(plan.Pole(0)->BodCPS_p(), QStringLiteral("ICRU"));
}

QString ReadTimeSuffix() {
  const QDateTime t = vemra_clock::Now();
  const QDate d = t.date();
  const QTime h = t.time();
  return QStringLiteral(".%1.%2.%3.%4.%5.%6.%7")
      .arg(d.year())
      .arg(d.month())
      .arg(d.day())
      .arg(h.hour())
      .arg(h.minute())
      .arg(h.second())
      .arg(h.msec());
}

void Read(TReading& r, ByteView ds, T3DPointR& isocentre, double& beamDoseSum, double& dosePerFraction) {
  TOzarovaciPlan& plan = *r.plan;
  if (!plan.KolOzr_p() || plan.KolOzr_p()->Count() < 1 || !plan.KolOzr_p()->Ozarovac(0)) {
    throw std::runtime_error("The plan has no treatment machine");
  }
  r.machine = plan.KolOzr_p()->Ozarovac(0);
  r.portal = plan.TypPlanu_p() == _portal;
  // What cannot be read is refused before the plan changes at all.
  CheckObject(r, ds);
  ReadFractionGroups(r, ds);
  CheckFractionGroups(r);
  CheckBeams(r, ds);
  // 1. Start.
  plan.setDavkaNaFrakci_p(0.0);
  double dpf = 0;
  r.utf8 = JeUTF8CharacterSet(ds, r.ts);
  // 2. Author.
  plan.setVypracoval_p(r.CharsetText(ds, dcm::OperatorsName.Tag()));
  // 3. Name: the longer of label and name, then the time of reading.
  const QString label = r.CharsetText(ds, dcm::RTPlanLabel.Tag());
  const QString name = r.CharsetText(ds, dcm::RTPlanName.Tag());
  plan.setNazev_p((label.size() > name.size() ? label : name) + ReadTimeSuffix());
  // 4, 5. Fraction groups (read above) and dose references.
  ReadDoseReferences(r, ds, dpf);
  // 6, 7. Beams, then the fractions.
  if (ReadBeams(r, ds)) plan.setPocetFrakci_p(r.FirstFractionRow().fractions);
  // 8. The adjustment after unlocking. The motorised-wedge fields are told first, from the jaws
  // as written: the adjustment takes each segment's jaws along the leaves from the MLC opening
  // (no back-up jaws, or leaves that extend the reach), which would erase the travelling jaw.
  FindMotorisedWedges(r);
  plan.UpravaPlanuPredZamcenim_Odemcenim(false);
  // 9. The passes over the finished beams.
  FinishBeams(r);
  // 10. Beam-dose sum of the first fraction group.
  double sum = 0;
  for (const TFractionEntry& e : r.FirstFractionRow().entries) sum += e.dose;
  // 11. ICRU point.
  CheckIcruPoint(r);
  // 12. The collimator-dependent finishing.
  FinishCollimators(r);
  isocentre = {r.isocentre[0], r.isocentre[1], r.isocentre[2]};
  beamDoseSum = sum;
  dosePerFraction = dpf;
}

}  // namespace

}  // namespace rtplan_reader

bool JeUTF8CharacterSet(ByteView DataSet, std::string_view TrSynt) {
  const std::string s = BytesToAnsi(ReadDCMData(DataSet, TrSynt, dcm::SpecificCharacterSet.Tag()));
  return QString::fromLatin1(s).compare(QStringLiteral("ISO_IR 192"), Qt::CaseInsensitive) == 0;
}

bool OzarPlan_Z_DCMRTPlanu(ByteView DataSet, std::string_view TrSynt, TOzarovaciPlan* Plan, TCTStudy* Study,
                           T3DPointR& Isocentre, double& BeamDoseSum, double& DosePerFraction) {
  using namespace rtplan_reader;
  try {
    if (!Plan) throw std::runtime_error("No plan to read into");
    if (!Study) throw std::runtime_error("No study for the plan");
    TReading r;
    r.ts = TrSynt;
    if (TrSynt == kImplicitVRLittleEndian) r.explicitVR = false;
    else if (TrSynt == kExplicitVRLittleEndian) r.explicitVR = true;
    else throw std::runtime_error("transfer syntax " + std::string(TrSynt) + " cannot be read");
    r.plan = Plan;
    r.study = Study;
    CheckStructure(DataSet, r.explicitVR);
    Read(r, DataSet, Isocentre, BeamDoseSum, DosePerFraction);
    return true;
  } catch (const std::exception& e) {
    ReportError("Unit", "YDICOMProcedures", "procedure", "OzarPlan_Z_DCMRTPlanu", e.what());
    return false;
  }
}
