// The RT Plan reader's beam step: every item of the Beam Sequence becomes a beam of the plan's
// first machine, with its unit, wedge, blocks, jaws, leaves, angles, isocentre, SSD, monitor
// units and, for a sequence of more than two control points, one segment per control point.

#include "core/accessories.h"
#include "core/numeric.h"
#include "ct/study.h"
#include "dicom/data_dictionary.h"
#include "dicom/rt_writer_frame.h"
#include "dicom/rtplan_reader.h"
#include "dicom/rtplan_reader_run.h"
#include "geometry/points.h"
#include "machines/blocks.h"
#include "machines/leaf_positions.h"
#include "machines/segment_sequence.h"
#include "machines/treatment_machine.h"
#include "machines/treatment_unit.h"
#include "plan/plan.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>

namespace rtplan_reader {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

double Radians(double degrees) { return degrees == 0 ? 0.0 : degrees * std::numbers::pi / 180.0; }

// A cumulative meterset weight as the writer rounds it: 7 significant digits, 6 decimals.
double RoundedWeight(double w) {
  if (!std::isfinite(w)) throw std::runtime_error("a Cumulative Meterset Weight is not a finite number");
  return Loose(QString::fromStdString(FixedText(w, 7, 6)));
}

std::runtime_error BeamError(int32_t number, const std::string& what) {
  return std::runtime_error("beam " + std::to_string(number) + ": " + what);
}

// A value as found, for a message: a damaged value can be long, so only its beginning is shown.
std::string Shown(const QString& value) {
  const std::string s = value.toStdString();
  return s.size() > 32 ? s.substr(0, 32) + "..." : s;
}

// Whether the beam's primary fluence mode is flattening-filter free.
bool IsFff(const TReading& r, ByteView beam) {
  for (ByteView m : r.Sequence(beam, dcm::PrimaryFluenceModeSequence.Tag()).items) {
    if (r.Text(m, dcm::FluenceMode.Tag()) == QStringLiteral("NON_STANDARD") &&
        r.Text(m, dcm::FluenceModeID.Tag()) == QStringLiteral("FFF")) {
      return true;
    }
  }
  return false;
}

// The leaf pairs of the beam's MLCX or MLCY device (the last one given); 0 without such a device.
int32_t LeafPairs(const TReading& r, ByteView beam) {
  int32_t pairs = 0;
  for (ByteView d : r.Sequence(beam, dcm::BeamLimitingDeviceSequence.Tag()).items) {
    const QString type = r.Text(d, dcm::RTBeamLimitingDeviceType.Tag());
    if (type != QStringLiteral("MLCX") && type != QStringLiteral("MLCY")) continue;
    const int32_t n = r.Integer(d, dcm::NumberOfLeafJawPairs.Tag());
    if (n < 1 || n > kMaxLeafPairs) {
      throw std::runtime_error("Number of Leaf/Jaw Pairs (300A,00BC) of " + std::to_string(n) + " is outside 1.." +
                               std::to_string(kMaxLeafPairs));
    }
    pairs = n;
  }
  return pairs;
}

// The unit whose energy and radiation match the beam's first control point. Without one the
// beam cannot be given as planned; a portal plan takes the machine's first unit (or none).
TOzrJednotka* MatchingUnit(const TReading& r, ByteView beam, ByteView first, int32_t number) {
  const TXOzarovac& m = *r.machine;
  const QString radiation = r.Text(beam, dcm::RadiationType.Tag());
  const bool fff = IsFff(r, beam);
  const QString energyText = r.Text(first, dcm::NominalBeamEnergy.Tag());
  const double value = energyText.isEmpty() ? 0 : Loose(energyText);
  // An energy no integer holds (or not a number) matches no unit; it is refused below by its text.
  if (!energyText.isEmpty() && std::isfinite(value) && std::fabs(value) < 1e9) {
    const int32_t energy = Round(value);
    const bool photon = radiation == QStringLiteral("PHOTON");
    for (int32_t i = 0; i < m.PocetSvazku(); ++i) {
      TOzrJednotka* u = m.Svazek(i);
      if (!u || Round(u->Energie_p()) != energy) continue;
      const TZareni z = u->Zareni_p();
      const bool match = (z == X_FFF && photon && fff) || ((z == Cs137 || z == Co60 || z == X) && photon && !fff) ||
                         (z == elektrony && radiation == QStringLiteral("ELECTRON"));
      if (match) return u;
    }
  }
  if (r.portal) return m.PocetSvazku() > 0 ? m.Svazek(0) : nullptr;
  std::string found = "missing";
  if (!energyText.isEmpty()) {
    found = Shown(energyText);
    if (!radiation.isEmpty()) found += " " + Shown(radiation);
    if (fff) found += " FFF";
  }
  throw BeamError(number, "(300A,0114) no such energy: " + found);
}

// An MLC the machine's collimator cannot stand for: its leaves would be dropped and the beam
// would deliver a different field.
void CheckLeafPairs(const TReading& r, int32_t number, int32_t pairs, const TOzrJednotka* unit) {
  const std::string written = "the plan's MLC has " + std::to_string(pairs) + " leaf pairs (300A,00BC), ";
  const TMLC* mlc = r.machine->MLC.get();
  if (!mlc) throw BeamError(number, written + "the machine has no MLC");
  if (unit && !unit->MultileafCol_p()) throw BeamError(number, written + "the unit " + unit->ID().toStdString() + " has no MLC");
  if (mlc->NumberOfLeafs != pairs) throw BeamError(number, written + "the machine's has " + std::to_string(mlc->NumberOfLeafs));
}

// What one control point gives of jaws and leaves.
struct TPositions {
  std::optional<double> X1, X2, Y1, Y2;
  PTMLK banks;
  bool leaves = false;
};

class TBeamReading {
 public:
  TBeamReading(TReading& r, ByteView item) : r_(r), item_(item) {}

  // Returns false when the item has no Beam Number and makes no beam.
  bool Read() {
    pairs_ = std::max(LeafPairs(r_, item_), 1);
    if (r_.Text(item_, dcm::BeamNumber.Tag()).isEmpty()) return false;
    auto made = std::make_unique<TBeam>(r_.plan);
    b_ = made.get();
    r_.plan->KolekcePoli_p()->Add(std::move(made));
    number_ = r_.Integer(item_, dcm::BeamNumber.Tag());
    b_->Cislo = number_;
    const QString name = r_.CharsetText(item_, dcm::BeamName.Tag());
    const QString description = r_.CharsetText(item_, dcm::BeamDescription.Tag());
    b_->Nazev = name.size() > description.size() ? name : description;
    b_->TechnikaOzareni = r_.Text(item_, dcm::BeamType.Tag()) == QStringLiteral("DYNAMIC") ? KYV : SAD;
    b_->SetOzarJmeno(r_.machine->Nazev);
    controlPoints_ = r_.Sequence(item_, dcm::ControlPointSequence.Tag());
    count_ = r_.Integer(item_, dcm::NumberOfControlPoints.Tag());
    if (count_ < 0 || size_t(count_) != controlPoints_.items.size()) {
      throw BeamError(number_, "Number of Control Points (300A,0110) is " + std::to_string(count_) + " but " +
                                   std::to_string(controlPoints_.items.size()) + " control points are present");
    }
    ChooseUnit();
    ReadWedges();
    ReadBlocks();
    if (!r_.portal && count_ > 2 && !b_->Klin) {
      b_->Tvar = _asymetricke;
      b_->setIMRTSequence_p(std::make_unique<TIMRTSequence>(false));
      r_.plan->setTypPlanu_p(_IMRT);
    }
    if (count_ > 0) {
      ReadControlPoints();
      ReadMonitorUnits();
    }
    return true;
  }

 private:
  TOzrJednotka& Unit() const {
    if (!unit_) throw BeamError(number_, "the beam has no treatment unit");
    return *unit_;
  }

  // The unit whose energy and radiation match the first control point.
  void ChooseUnit() {
    if (count_ < 1) return;
    const ByteView first = controlPoints_.items.front();
    const int32_t index = r_.Integer(first, dcm::ControlPointIndex.Tag());
    if (index != 0) {
      throw BeamError(number_, "Control Point Index values must run 0, 1, 2, ...: the first is " + std::to_string(index));
    }
    TOzrJednotka* chosen = MatchingUnit(r_, item_, first, number_);
    if (!chosen) return;
    b_->setOzarKod_p(chosen->ID());
    unit_ = b_->OzrJed_p();
  }

  void ReadWedges() {
    if (r_.Integer(item_, dcm::NumberOfWedges.Tag()) <= 0) return;
    for (ByteView w : r_.Sequence(item_, dcm::WedgeSequence.Tag()).items) {
      if (!r_.Has(w, dcm::WedgeNumber.Tag())) continue;
      r_.Integer(w, dcm::WedgeNumber.Tag());
      const TOzrJednotka& unit = Unit();
      QString id = r_.CharsetText(w, dcm::WedgeID.Tag());
      if (r_.machine->Vyrobce.compare(QStringLiteral("Siemens"), Qt::CaseInsensitive) == 0) {
        id = id.mid(1, 2).compare(QStringLiteral("VW"), Qt::CaseInsensitive) == 0 ? QStringLiteral("VW") : id.mid(1);
      }
      const QString angleText = r_.Text(w, dcm::WedgeAngle.Tag());
      int32_t orientation = 0;
      const QString orientationText = r_.Text(w, dcm::WedgeOrientation.Tag());
      bool ok = false;
      const double o = Loose(orientationText, &ok);
      if (!orientationText.isEmpty() && ok) {
        orientation = Round(o);
        if (orientation == 180) orientation = 1;
        else if (orientation == 270) orientation = 2;
        else if (orientation == 90) orientation = 3;
      }
      std::unique_ptr<TKlFiltr> wedge = id.isEmpty() ? nullptr : unit.Get_Wedge(id);
      if (wedge) {
        wedge->Pozice = orientation == 1 ? WOUT : orientation == 2 ? WLeft : orientation == 3 ? WRight : WIN;
        wedge->TF = 1.0;
        if (!angleText.isEmpty()) {
          bool good = false;
          const double angle = Loose(angleText, &good);
          if (!good) {
            // A portal plan keeps the wedge's nominal angle.
            if (!r_.portal) throw std::runtime_error("wrong value \"UhelKlinu\" (" + angleText.toStdString() + ")");
          } else if (wedge->DruhKlinu == Interni || wedge->DruhKlinu == Zyrawedge) {
            wedge->TF = TangentRatioDeg(angle, wedge->wa);
            wedge->wa = angle;
          } else {
            wedge->wa = angle;
          }
        }
      } else if (!id.isEmpty() && !r_.portal) {
        throw std::runtime_error("(300A,00D4); No such Wedge ID:" + id.toStdString());
      }
      b_->setKlin_p(std::move(wedge));
    }
  }

  void ReadBlocks() {
    const int32_t count = Round(r_.Decimal(item_, dcm::NumberOfBlocks.Tag()));
    if (count <= 0) return;
    const TOzrJednotka& unit = Unit();
    if (!b_->Blocks) {
      auto blocks = std::make_unique<TBlocks>();
      blocks->Popis.clear();
      blocks->SBD = unit.SBD();
      b_->setBlocks_p(std::move(blocks));
    }
    bool ok = false;
    const double factor = Loose(r_.Text(item_, dcm::TotalBlockTrayFactor.Tag()), &ok);
    if (ok && factor > 0) b_->FKolimZav = factor;
    else b_->FKolimZav = unit.Zareni_p() == elektrony ? 1.0 : unit.TrayFactor_p();
    const double s = unit.SAD_p() > 0 ? unit.SAD_p() : unit.SSDr();
    if (!(s > 0)) throw BeamError(number_, "the unit has neither SAD nor SSD to scale its blocks");
    const TSequence seq = r_.Sequence(item_, dcm::BlockSequence.Tag());
    int32_t k = 0;
    for (ByteView item : seq.items) {
      ++k;
      if (k > count || !r_.Has(item, dcm::BlockTrayID.Tag())) break;
      auto block = std::make_unique<TBlok>();
      block->Negativ = k == 1 && r_.Text(item, dcm::BlockType.Tag()) == QStringLiteral("APERTURE");
      block->VahovyFaktor = 1.0;
      const int32_t n = r_.Text(item, dcm::BlockNumberOfPoints.Tag()).isEmpty()
                            ? 0
                            : r_.Integer(item, dcm::BlockNumberOfPoints.Tag());
      const QStringList f = r_.Fields(item, dcm::BlockData.Tag());
      qsizetype pairs = 0;
      if (n > 0) {
        if (qsizetype(n) > f.size() / 2) {
          throw BeamError(number_, "Block Number of Points (300A,0104) is " + std::to_string(n) + " but Block Data holds " +
                                       std::to_string(f.size() / 2) + " points");
        }
        pairs = n;
      } else {
        while (2 * pairs + 1 < f.size() && !f[2 * pairs + 1].isEmpty()) ++pairs;
      }
      const double scale = 1000.0 / s;
      for (qsizetype i = 0; i < pairs; ++i) {
        block->Hranice.push_back({Loose(f[2 * i]) * scale, -Loose(f[2 * i + 1]) * scale});
      }
      if (!block->Hranice.empty()) {
        const TPointR first = block->Hranice.front();
        const TPointR last = block->Hranice.back();
        if (std::hypot(last.X - first.X, last.Y - first.Y) > 1.0) block->Hranice.push_back(first);
        else block->Hranice.back() = first;
      }
      b_->Blocks->AddBlok(std::move(block));
    }
  }

  TPositions ReadPositions(ByteView cp) {
    TPositions p;
    for (ByteView d : r_.Sequence(cp, dcm::BeamLimitingDevicePositionSequence.Tag()).items) {
      const QString type = r_.Text(d, dcm::RTBeamLimitingDeviceType.Tag());
      const QStringList f = r_.Fields(d, dcm::LeafJawPositions.Tag());
      const bool x = type == QStringLiteral("X") || type == QStringLiteral("ASYMX");
      const bool y = type == QStringLiteral("Y") || type == QStringLiteral("ASYMY");
      if (x || y) {
        if (f.size() < 2) throw BeamError(number_, "the jaw positions of " + type.toStdString() + " hold fewer than two numbers");
        (x ? p.X1 : p.Y1) = -Loose(f[0]);
        (x ? p.X2 : p.Y2) = Loose(f[1]);
      } else {
        const qsizetype n = pairs_;
        if (f.size() < 2 * n) {
          throw BeamError(number_, "Leaf/Jaw Positions (300A,011C) holds " + std::to_string(f.size()) + " numbers for " +
                                       std::to_string(n) + " leaf pairs");
        }
        p.banks.banks[0].resize(size_t(n));
        p.banks.banks[1].resize(size_t(n));
        // Leaves are kept to a tenth of a millimetre, as they are written: whole millimetres
        // would move a leaf parked at half the minimum gap inwards.
        for (qsizetype i = 0; i < n; ++i) {
          p.banks.banks[0][size_t(i)] = Round(-Loose(f[i]) * 10) / 10.0;
          p.banks.banks[1][size_t(i)] = Round(Loose(f[n + i]) * 10) / 10.0;
        }
        p.leaves = true;
      }
      if (type == QStringLiteral("ASYMX") || type == QStringLiteral("ASYMY") || type == QStringLiteral("MLCX") ||
          type == QStringLiteral("MLCY")) {
        b_->Tvar = _asymetricke;
      }
    }
    return p;
  }

  // Whether the leaf banks read fit the machine's collimator.
  bool LeavesFit(const TPositions& p) const {
    const TMLC* mlc = r_.machine->MLC.get();
    return p.leaves && unit_ && unit_->MultileafCol_p() && mlc && mlc->NumberOfLeafs == pairs_;
  }

  // At the first control point: the beam's jaws and leaf set. A jaw pair the control point
  // does not give comes from the leaves, or is the unit's largest field on that axis.
  void FirstPositions(TPositions& p) {
    const TRozmeryPole before = b_->Kolimace.Rozmer;
    b_->Kolimace.Rozmer = {p.X1.value_or(kUnset), p.X2.value_or(kUnset), p.Y1.value_or(kUnset), p.Y2.value_or(kUnset)};
    if (LeavesFit(p)) {
      if (!b_->MLeaf) b_->setMLeaf_p(std::make_unique<TMLeaf>(*r_.machine->MLC));
      b_->MLeaf->TMLK = p.banks;
    }
    const bool missingX = !p.X1 || !p.X2, missingY = !p.Y1 || !p.Y2;
    if (!missingX && !missingY) return;
    TRozmeryPole fromLeaves = b_->Kolimace.Rozmer;
    if (b_->MLeaf) {
      // The fit of the jaws to the leaves clips against the other pair: give it one to clip with.
      if (missingY) b_->Kolimace.Rozmer.Y1 = before.Y1, b_->Kolimace.Rozmer.Y2 = before.Y2;
      if (missingX) b_->Kolimace.Rozmer.X1 = before.X1, b_->Kolimace.Rozmer.X2 = before.X2;
      const TRozmeryPole read = b_->Kolimace.Rozmer;
      b_->ClonyZMLC(-1, false, false);
      fromLeaves = b_->Kolimace.Rozmer;
      b_->Kolimace.Rozmer = read;
    } else {
      const TPointR max = Unit().MaxPole_p();
      fromLeaves = {max.X / 2, max.X / 2, max.Y / 2, max.Y / 2};
    }
    TRozmeryPole& J = b_->Kolimace.Rozmer;
    if (missingX) J.X1 = fromLeaves.X1, J.X2 = fromLeaves.X2, p.X1 = J.X1, p.X2 = J.X2;
    if (missingY) J.Y1 = fromLeaves.Y1, J.Y2 = fromLeaves.Y2, p.Y1 = J.Y1, p.Y2 = J.Y2;
  }

  void ReadControlPoints() {
    TIMRTSequence* seq = b_->IMRTSequence.get();
    // The arc direction is counter-clockwise until a control point says otherwise.
    b_->Uhel.SmerKyvu = -1;
    const int32_t last = count_ - 1;
    // DICOM repeats only what changes: a control point without a wedge position keeps the one
    // before it, so a wedge that goes in at the first control point stays in until one says "OUT".
    QString wedgePosition = QStringLiteral("OUT");
    for (int32_t cp = 0; cp < count_; ++cp) {
      const ByteView item = controlPoints_.items[size_t(cp)];
      if (b_->Klin && b_->Klin->DruhKlinu == Interni) {
        for (ByteView w : r_.Sequence(item, dcm::WedgePositionSequence.Tag()).items) {
          const QString t = r_.Text(w, dcm::WedgePosition.Tag());
          if (!t.isEmpty()) wedgePosition = t;
        }
      }
      const int32_t index = r_.Integer(item, dcm::ControlPointIndex.Tag());
      if (index != cp) {
        throw BeamError(number_, "Control Point Index values must run 0, 1, 2, ...: control point " + std::to_string(cp) +
                                     " has index " + std::to_string(index));
      }
      if (r_.Has(item, dcm::CumulativeMetersetWeight.Tag())) {
        const double w = RoundedWeight(r_.Decimal(item, dcm::CumulativeMetersetWeight.Tag()));
        weights_.push_back(w);
        wedgeIn_.push_back(wedgePosition == QStringLiteral("IN"));
      }
      const TRozmeryPole beamJaws = b_->Kolimace.Rozmer;
      if (!r_.Sequence(item, dcm::BeamLimitingDevicePositionSequence.Tag()).items.empty()) {
        TPositions p = ReadPositions(item);
        if (cp == 0) FirstPositions(p);
        if (seq) {
          const TKolimace k{{p.X1.value_or(beamJaws.X1), p.X2.value_or(beamJaws.X2), p.Y1.value_or(beamJaws.Y1),
                             p.Y2.value_or(beamJaws.Y2)},
                            0};
          seq->AddSegment(k, LeavesFit(p) ? p.banks : PTMLK{}, 0, 0, 0, 0, kCarriageUnset, kCarriageUnset);
        }
      } else if (seq) {
        // DICOM repeats only what changes: the segment keeps the jaws and leaves before it.
        if (seq->PocetSeg > 0) {
          seq->CopyAndAddSegment(seq->PocetSeg - 1);
          seq->MUs.back() = 0;
        } else {
          seq->AddSegment({beamJaws, 0}, b_->MLeaf ? b_->MLeaf->TMLK : PTMLK{}, 0, 0, 0, 0, kCarriageUnset, kCarriageUnset);
        }
      }
      ReadAngles(item, cp, last, seq);
      if (cp == 0) ReadFirstGeometry(item);
      else if (!r_.Has(item, dcm::SourceToSurfaceDistance.Tag())) b_->BodCPS = b_->BodCP;
      if (r_.portal) break;
    }
  }

  void ReadAngles(ByteView item, int32_t cp, int32_t last, TIMRTSequence* seq) {
    const bool segment = seq && cp < seq->PocetSeg;
    if (r_.Has(item, dcm::GantryAngle.Tag())) {
      const double g = Radians(r_.Decimal(item, dcm::GantryAngle.Tag()));
      if (cp == 0) b_->setPocG_p(g);
      if (cp == last && b_->TechnikaOzareni == KYV) b_->setKoncG_p(g);
      if (segment) seq->Gantry[size_t(cp)] = float(g);
    } else if (segment) {
      seq->Gantry[size_t(cp)] = cp == 0 ? float(b_->Uhel.PocG) : seq->Gantry[size_t(cp) - 1];
    }
    const QString direction = r_.Text(item, dcm::GantryRotationDirection.Tag());
    if (!direction.isEmpty()) b_->Uhel.SmerKyvu = direction == QStringLiteral("CW") ? 1 : -1;
    if (r_.Has(item, dcm::BeamLimitingDeviceAngle.Tag())) {
      const double c = Radians(r_.Decimal(item, dcm::BeamLimitingDeviceAngle.Tag()));
      if (cp == 0) b_->Kolimace.Uhel = c;
      if (segment) seq->Kolimace[size_t(cp)].Uhel = c;
    } else if (segment) {
      seq->Kolimace[size_t(cp)].Uhel = cp == 0 ? b_->Kolimace.Uhel : seq->Kolimace[size_t(cp) - 1].Uhel;
    }
    if (cp == 0 && r_.Has(item, dcm::PatientSupportAngle.Tag())) {
      const double v = r_.Decimal(item, dcm::PatientSupportAngle.Tag());
      double a = 0;
      if (v != 0) {
        a = r_.machine->Norma == 1 ? kTwoPi - Radians(v) : Radians(v);
        if (a < 0) a += kTwoPi;
        if (a >= kTwoPi) a -= kTwoPi;
      }
      b_->Uhel.PocStul = a;
    }
  }

  // Isocentre and SSD of the first control point.
  void ReadFirstGeometry(ByteView item) {
    bool placed = false;
    if (r_.Has(item, dcm::IsocenterPosition.Tag())) {
      T3DPointR iso = r_.PlanningPoint(item, dcm::IsocenterPosition.Tag());
      int32_t index = -1;
      if (const TCTRez* slice = r_.study->NejblizsiTrRez(iso.z, index)) {
        iso.z = slice->Souradnice_p();
        b_->BodCP = iso;
        r_.isocentre[0] = iso.x, r_.isocentre[1] = iso.y, r_.isocentre[2] = iso.z;
        placed = true;
      }
    }
    if (!placed) b_->BodCP = {r_.isocentre[0], r_.isocentre[1], r_.isocentre[2]};
    if (b_->BodCP.x == kUnset || b_->BodCP.y == kUnset || b_->BodCP.z == kUnset) {
      throw BeamError(number_, "the isocentre is unknown (no Isocenter Position (300A,012C) at the first control point "
                               "and none before it)");
    }
    b_->Rez = TIdentifikaceRezu{};
    b_->Rez.Rovina = transverzalni;
    b_->Rez.Souradnice = b_->BodCP.z;
    if (!r_.Has(item, dcm::SourceToSurfaceDistance.Tag())) {
      b_->BodCPS = b_->BodCP;
      return;
    }
    const double ssd = r_.Decimal(item, dcm::SourceToSurfaceDistance.Tag());
    b_->OK = ssd;
    if (b_->TechnikaOzareni == KYV) {
      b_->BodCPS = b_->BodCP;
    } else if (Unit().SAD_p() > ssd) {
      b_->TechnikaOzareni = SAD;
      b_->BodCPS = b_->BodCP;
    } else {
      b_->TechnikaOzareni = SSD;
      b_->BodCPSzImpIsocentra(b_->BodCP);
    }
  }

  void ReadMonitorUnits() {
    const TFractionEntry* entry = nullptr;
    for (const TFractionRow& row : r_.fractions) {
      for (const TFractionEntry& e : row.entries) {
        if (e.beam == number_) {
          entry = &e;
          break;
        }
      }
    }
    if (!entry) return;
    const double ms = entry->meterset;
    double open = ms, wedged = 0;
    if (b_->Klin && b_->Klin->DruhKlinu != Interni) {
      wedged = ms;
      open = 0;
      b_->Klin->TF = 1.0;
    } else if (b_->Klin) {
      // The wedge is in over each stretch of meterset whose control points both say "IN", whether
      // the wedged part comes first or the open part does; a stretch from "IN" to "OUT" is open.
      double in = 0, all = 0;
      for (size_t i = 1; i < weights_.size(); ++i) {
        if (wedgeIn_[i - 1] && wedgeIn_[i]) in += weights_[i] - weights_[i - 1];
      }
      for (double w : weights_) all = std::max(all, w);
      // Without any weight nothing is known to be wedged.
      const double ratio = all > 0 ? std::clamp(in / all, 0.0, 1.0) : 0.0;
      wedged = ms * ratio;
      open = ms - wedged;
    }
    const TOzrJednotka& unit = Unit();
    if (!b_->MU_Time) b_->setMU_Time_p(std::make_unique<TMU_Cas>());
    if (unit.Zareni_p() == Cs137 || unit.Zareni_p() == Co60) {
      b_->MU_Time->Top = open * 60;
      b_->MU_Time->Twg = wedged * 60;
    } else {
      b_->MU_Time->MUo = open;
      b_->MU_Time->MUw = wedged;
    }
    if (TIMRTSequence* seq = b_->IMRTSequence.get()) {
      double previous = 0;
      for (int32_t i = 0; i < seq->PocetSeg && size_t(i) < weights_.size(); ++i) {
        seq->MUs[size_t(i)] = float(ms * (weights_[size_t(i)] - previous));
        previous = weights_[size_t(i)];
      }
    }
  }

  TReading& r_;
  ByteView item_;
  TBeam* b_ = nullptr;
  TOzrJednotka* unit_ = nullptr;
  int32_t number_ = 0;
  int32_t pairs_ = 1;
  int32_t count_ = 0;
  TSequence controlPoints_;
  std::vector<double> weights_;
  std::vector<bool> wedgeIn_;  // per weight: the wedge position there is "IN"
};

}  // namespace

void CheckBeams(const TReading& r, ByteView dataSet) {
  for (ByteView item : r.Sequence(dataSet, dcm::BeamSequence.Tag()).items) {
    if (r.Text(item, dcm::BeamNumber.Tag()).isEmpty()) continue;  // makes no beam
    const int32_t number = r.Integer(item, dcm::BeamNumber.Tag());
    const int32_t pairs = LeafPairs(r, item);
    const TSequence controlPoints = r.Sequence(item, dcm::ControlPointSequence.Tag());
    const TOzrJednotka* unit =
        controlPoints.items.empty() ? nullptr : MatchingUnit(r, item, controlPoints.items.front(), number);
    if (pairs > 0) CheckLeafPairs(r, number, pairs, unit);
  }
}

bool ReadBeams(TReading& r, ByteView dataSet) {
  const TSequence beams = r.Sequence(dataSet, dcm::BeamSequence.Tag());
  for (ByteView item : beams.items) TBeamReading(r, item).Read();
  return !beams.items.empty();
}

}  // namespace rtplan_reader
