// The Beam Sequence of the RT Plan writer: per export beam its fluence mode, beam limiting
// devices with the leaf boundaries, wedge, blocks (the MLC outline as an aperture block for
// destinations of beam pairs), electron applicator and control points with jaw and leaf positions, wedge
// positions, angles, table, isocentre, cumulative meterset weights and dose-reference
// coefficients.
//
// Whatever the writer lends a beam for its item (a temporary leaf set that follows the jaws, an
// aperture block, a temporary block container) is taken back before the next beam, also after a
// failure; leaf re-fitting works on the writer's own copies. Every beam leaves the run as it came.

#include "beam/beam.h"
#include "core/numeric.h"
#include "core/stream.h"
#include "ct/slice.h"
#include "ct/study.h"
#include "dicom/rtplan_run.h"
#include "geometry/points.h"
#include "machines/segment_sequence.h"
#include "machines/treatment_machine.h"
#include "machines/treatment_unit.h"
#include "plan/plan.h"

#include <cmath>
#include <numbers>
#include <optional>

namespace {

// Beam and sequence angles are held in radians; this turns them into degrees.
constexpr double kDegrees = 180.0 / std::numbers::pi;

// Tenths of a millimetre as a DS value with one decimal.
std::string TenthsText(double tenths) { return FixedText(std::nearbyint(tenths) / 10, 6, 1); }

// The decimals that the collimator's leaf widths and first edge need, up to three: boundaries
// written with them equal the machine's within a thousandth of a millimetre.
int BoundaryDecimals(const std::vector<double>& values) {
  // Tries 0, 1 and 2 decimals in turn and returns the first for which every value, times ten to
  // that power, lies within 1e-3 of a whole number. Widths of 10 mm with a first edge of -200 give
  // 0, and a 2.5 mm width gives 1. A width of 0.625 mm fits none of them and gives 3.
  for (int d = 0; d < 3; ++d) {
    const double scale = std::pow(10.0, d);
    bool whole = true;
    for (const double v : values) whole = whole && std::fabs(v * scale - std::nearbyint(v * scale)) < 1e-3;
    if (whole) return d;
  }
  return 3;
}

// The leaf set lent to a beam whose unit has an MLC while the beam has none.
class TTemporaryMlc {
 public:
  // Lends nothing until Lend is called. The destructor releases only a lent leaf set, so a beam
  // with its own MLC keeps it.
  explicit TTemporaryMlc(TBeam& beam) : beam_(beam) {}
  ~TTemporaryMlc() {
    if (lent_) beam_.UvolniMLC();
  }
  TTemporaryMlc(const TTemporaryMlc&) = delete;
  TTemporaryMlc& operator=(const TTemporaryMlc&) = delete;
  void Lend(TMLC& mlc) {
    // The leaf set is made from the machine's MLC and set on the beam directly. The beam holds it
    // until the destructor releases it.
    beam_.MLeaf = std::make_unique<TMLeaf>(mlc);
    lent_ = true;
  }

 private:
  TBeam& beam_;
  bool lent_ = false;
};

// The aperture block added for destinations of beam pairs. The container is set on the field itself, not
// through the block setter, which would also change the beam's tray factor and fluence map.
class TApertureBlock {
 public:
  explicit TApertureBlock(TBeam& beam) : beam_(beam) {}
  // Undoes Add. A container this object created is dropped with everything it holds; otherwise
  // only the block at addedAt_ is deleted. Without a call to Add, nothing is touched.
  ~TApertureBlock() {
    if (temporaryContainer_) beam_.Blocks.reset();
    else if (addedAt_ >= 0 && beam_.Blocks) beam_.Blocks->DelBlok(addedAt_);
  }
  TApertureBlock(const TApertureBlock&) = delete;
  TApertureBlock& operator=(const TApertureBlock&) = delete;
  void Add(ArrayOfRPoints outline) {
    if (!beam_.Blocks) {
      beam_.Blocks = std::make_unique<TBlocks>();
      temporaryContainer_ = true;
    }
    auto block = std::make_unique<TBlok>();
    // Negativ makes WriteBlocks write this block as APERTURE.
    block->Negativ = true;
    block->Hranice = std::move(outline);
    // The block count before adding is recorded as the index the destructor hands to DelBlok.
    addedAt_ = beam_.Blocks->PocetBloku();
    beam_.Blocks->AddBlok(std::move(block));
  }

 private:
  TBeam& beam_;
  bool temporaryContainer_ = false;
  int32_t addedAt_ = -1;
};

enum class TDeviceKind { XJaws, YJaws, Mlc };
// One Beam Limiting Device item. The order of devices is both the order of the device items and
// the order of the position items at each control point.
struct TDevice {
  TDeviceKind kind;
  std::string type;
};

// Writes the Beam Sequence item for export beam k. Prepare runs first inside Write and fixes V,
// the weights and the device list that every later writer reads. The lent leaf set and the
// aperture block are members, so destroying the writer returns the beam as it came.
class TBeamItemWriter {
 public:
  // b is bound to the export beam ahead of tempMlc and aperture, which follow it in member order
  // and are built on it.
  TBeamItemWriter(TDataSetWriter& out, const TRTPlanRun& run, size_t k)
      : out(out), r(run), k(k), b(*run.ExportBeam(k)), tempMlc(b), aperture(b) {}

  void Write();

 private:
  TDataSetWriter& out;
  const TRTPlanRun& r;
  size_t k;
  TBeam& b;
  TTemporaryMlc tempMlc;
  TApertureBlock aperture;

  const TOzrJednotka* unit = nullptr;
  const TXOzarovac* machine = nullptr;
  const TIMRTSequence* seq = nullptr;  // with at least one segment
  const TKlFiltr* wedge = nullptr;     // a wedge that counts (none where wedges are left out)
  std::vector<TDevice> devices;
  // The number of control points. It stays 2 unless Meterset finds a sequence, an internal wedge
  // with both parts, or motorised-wedge segments.
  int32_t V = 2;
  // The open and wedged meterset, in MU or, for Cs137 and Co60 units, in minutes.
  double MUo = 0, MUw = 0;
  // The motorised-wedge segments. Mz comes from the same call, and together with MUo it divides
  // their MU into weights.
  TZyraWedgeSequence Z;
  double Mz = 0;
  std::vector<double> weights;  // c at every control point

  // State carried from one control point to the next.
  TRozmeryPole J{};
  PTMLK leaves;

  bool Electron() const { return unit->Zareni_p() == elektrony; }
  // These units count time rather than monitor units: their times are divided by 60, and the
  // dosimeter unit is written as MINUTE.
  bool Minutes() const { return unit->Zareni_p() == Cs137 || unit->Zareni_p() == Co60; }
  bool Arc() const { return b.TechnikaOzareni_p() == KYV; }
  bool WedgeIs(TDruhKlinu kind) const { return wedge && wedge->DruhKlinu == kind; }
  // Segment 1 is the first one read for positions and weights, so a single entry is not enough.
  bool ZHasSegments() const { return Z.size() > 1; }
  size_t SegmentCount() const { return seq ? size_t(seq->PocetSeg) : 0; }
  double SegmentMU(size_t s) const;

  void Prepare();
  void CheckSequence() const;
  void Meterset();
  void Weights();
  void Devices();
  int32_t WedgeNumber() const;

  void WriteDevices();
  void WriteWedge();
  void WriteBlocks();
  void WriteApplicator();
  void WriteControlPoint(int32_t L);
  bool Positions(int32_t L);
  void SegmentPositions(size_t s);
  void Refit(int32_t s);
  void WritePositions();
  void WriteAngles(int32_t L);
  void WriteTableAndIsocentre();

  std::string AngleText(double degrees) const;
  std::string JawText(double v) const;
};

double TBeamItemWriter::SegmentMU(size_t s) const {
  double m = double(seq->MUs[s]);
  // A static segment counts at least 1 MU, so 0.4 becomes 1; a dynamic segment keeps 0.4.
  if (!seq->Dynamicky) m = std::max(m, 1.0);
  return Minutes() ? m / 60 : m;
}

// The order matters. seq and wedge must be set before Meterset reads them, Meterset sets V before
// Weights sizes its vector, and Devices may lend the beam a leaf set that the later writers read.
void TBeamItemWriter::Prepare() {
  unit = b.OzrJed_p();
  if (!unit) throw EVemraError("The beam has no treatment unit");
  machine = unit->Ozr();
  const TIMRTSequence* s = b.IMRTSequence_p();
  if (s) {
    if (s->PocetSeg <= 0) throw EVemraError("The beam's segment sequence has no segment");
    seq = s;
    CheckSequence();
  }
  // Where the destination leaves wedges out, wedge stays null, so every WedgeIs test is false, in
  // the meterset and in the positions as well.
  if (WritesWedges(r.A)) wedge = b.Klin_p();
  Meterset();
  Weights();
  Devices();
}

// Every array the control points read must cover the segments.
void TBeamItemWriter::CheckSequence() const {
  const size_t n = SegmentCount();
  if (seq->Kolimace.size() < n || seq->MUs.size() < n) {
    throw EVemraError("The segment sequence has fewer jaw or MU entries than segments");
  }
  if (seq->Gantry.size() < n) {
    throw EVemraError("The segment sequence has fewer gantry angles than segments");
  }
  // An arc is delivered while the gantry turns: one gantry angle per control point.
  if (Arc() && !seq->Dynamicky) throw EVemraError("An arc beam cannot carry a static segment sequence");
}

void TBeamItemWriter::Meterset() {
  if (seq) {
    // A dynamic sequence has one control point per segment; a static sequence has two per segment,
    // its start and its end. So 3 static segments give 6 control points.
    V = seq->Dynamicky ? seq->PocetSeg : 2 * seq->PocetSeg;
    // Only a dynamic sequence of one segment can fall below 2.
    if (V < 2) throw EVemraError("A dynamic segment sequence needs at least two segments");
    MUo = 0;
    for (size_t s = 0; s < SegmentCount(); ++s) {
      if (!std::isfinite(seq->MUs[s])) throw EVemraError("A segment's MU is not a finite number");
      MUo += SegmentMU(s);
    }
    MUw = 0;
    // Weights divides by this sum, so a zero sum is stopped here.
    if (!(MUo > 0)) throw EVemraError("The segment MUs add up to 0, so the control points have no weights");
    return;
  }
  const TMU_Cas* mu = b.MU_Time_p();
  if (!mu) throw EVemraError("The beam has neither a segment sequence nor monitor units");
  // Without a sequence, the beam's own open and wedged MU are used, or its times divided by 60 for
  // time-counted units.
  MUo = Minutes() ? mu->Top / 60 : mu->MUo;
  MUw = Minutes() ? mu->Twg / 60 : mu->MUw;
  if (!std::isfinite(MUo) || !std::isfinite(MUw)) throw EVemraError("The beam's MU is not a finite number");
  if (WedgeIs(Interni) || WedgeIs(Zyrawedge)) {
    if (!(MUo + MUw > 0)) throw EVemraError("The open and wedged MU of the wedge beam add up to 0");
  }
  // An internal wedge with both an open and a wedged part needs 4 control points: the wedge is in
  // at the first two points and out at the last two.
  if (WedgeIs(Interni) && MUo > 0 && MUw > 0) V = 4;
  if (WedgeIs(Zyrawedge)) {
    // The motorised wedge's MU below 1 are rounded with Round before the sequence is built.
    if (MUo < 1.0) MUo = Round(MUo);
    if (MUw < 1.0) MUw = Round(MUw);
    Z = b.ZyraWedgeSequence(0.0, MUo, MUw, Mz);
    if (!Z.empty()) {
      int32_t delivered = 0;
      for (const TZyraWedgeSegment& s : Z) delivered += s.MU > 0 ? 1 : 0;
      // Two control points are written for each segment that delivers MU; segments with 0 MU are
      // not counted.
      V = 2 * delivered;
      if (V < 2) throw EVemraError("The motorised-wedge sequence delivers no segment");
    }
  }
}

// The cumulative meterset weights, all of them before anything of the beam is written.
void TBeamItemWriter::Weights() {
  // Point 0 keeps weight 0 and the last point gets exactly 1; only the points between are
  // accumulated.
  weights.assign(size_t(V), 0.0);
  double c = 0;
  for (int32_t L = 1; L < V - 1; ++L) {
    if (seq) {
      // For a static sequence the weight rises at each odd point, the end of segment L/2, and
      // holds at the following even point. MU of 10, 20 and 30 give 0, 0.1667, 0.1667, 0.5, 0.5
      // and 1.
      if (seq->Dynamicky) c += SegmentMU(size_t(L)) / (MUo + MUw);
      else if (L % 2 == 1) c += SegmentMU(size_t(L / 2)) / (MUo + MUw);
    } else if (WedgeIs(Interni) && L == 1) {
      // The wedged part comes first. With 50 wedged and 100 open MU the points get 0, 0.3333,
      // 0.3333 and 1, and the wedge goes out between points 1 and 2.
      const TMU_Cas& mu = *b.MU_Time_p();
      double o = Minutes() ? mu.Top / 60 : mu.MUo;
      double w = Minutes() ? mu.Twg / 60 : mu.MUw;
      if (!Minutes()) {
        // MU below 1 are rounded with Round before the share is taken; times are not rounded.
        if (o < 1.0) o = Round(o);
        if (w < 1.0) w = Round(w);
      }
      c = w / (o + w);
    } else if (WedgeIs(Zyrawedge) && ZHasSegments() && L % 2 == 1) {
      // Motorised-wedge segments are read from index 1: each odd point L adds the MU of segment
      // L/2+1 over Mz plus MUo.
      c += double(Z.at(size_t(L / 2 + 1)).MU) / (Mz + MUo);
    }
    // A zero sum, such as o plus w of 0, gives a non-finite weight and stops the beam here.
    if (!std::isfinite(c)) throw EVemraError("The cumulative meterset weights are not finite numbers");
    weights[size_t(L)] = c;
  }
  weights[size_t(V - 1)] = 1;
}

void TBeamItemWriter::Devices() {
  const TClona clona = unit->Clona_p();
  // A tubusy collimator counts as asymmetric on both axes.
  const bool asymX = clona == X_asymetricka || clona == asymetricka || clona == tubusy;
  const bool asymY = clona == Y_asymetricka || clona == asymetricka || clona == tubusy;
  // When the unit has an MLC but the beam has none, the beam gets the machine's leaf set for this
  // item, fitted to the jaws with index -1. The carriage variant also places the carriage and
  // checks the leaves against it.
  if (!b.MLeaf_p() && unit->MultileafCol_p()) {
    if (!machine || !machine->MLC) throw EVemraError("The treatment unit has an MLC that its machine lacks");
    tempMlc.Lend(*machine->MLC);
    b.MLCPodleClon(-1);
    if (machine->MLC->VozikMLC) {
      b.VozikZMLC(-1);
      b.KontrolaListkuVeVoziku(-1);
    } else {
      b.UpravPoziciListkuProExport(-1);
    }
  }
  const TMLeaf* leaf = b.MLeaf_p();
  // Without its collimator, a leaf set cannot give the axis, the distances or the leaf table
  // written below.
  if (leaf && !leaf->MLC) throw EVemraError("The beam's leaf set has no collimator");
  // Leaves travelling along X without back-up jaws stand in for the X jaws; across leaves that
  // travel along Y the X jaws are the field's only limit and are never left out.
  const bool omitX = leaf && leaf->MLC->Axis == OsaX && machine && machine->MLC && !machine->MLC->BackUpClona &&
                     OmitsXJawsLeavesStandFor(r.A);
  // The X jaws are written ASYMX only where both the collimator and the destination allow it; the
  // Y jaws follow the collimator alone.
  if (!omitX) devices.push_back({TDeviceKind::XJaws, asymX && WritesAsymmetricXJawType(r.A) ? "ASYMX" : "X"});
  devices.push_back({TDeviceKind::YJaws, asymY ? "ASYMY" : "Y"});
  if (leaf) devices.push_back({TDeviceKind::Mlc, leaf->MLC->Axis == OsaX ? "MLCX" : "MLCY"});
}

int32_t TBeamItemWriter::WedgeNumber() const {
  // Only an external wedge is numbered by its place in the unit's list of wedges and applicators:
  // 1-based and matched by code, ignoring case. Entries that are not wedges still take a place.
  // Every other case, and a code not found, gives 1.
  if (!WedgeIs(Externi)) return 1;
  const TVemraList& list = unit->Kliny_Aplikatory_p();
  for (int32_t i = 0; i < list.Count(); ++i) {
    const auto* w = dynamic_cast<const TKlFiltr*>(list.Item(i));
    if (w && w->Kod.compare(wedge->Kod, Qt::CaseInsensitive) == 0) return i + 1;
  }
  return 1;
}

void TBeamItemWriter::Write() {
  // Prepare's checks run before the item is begun, so a beam that fails them opens no item.
  Prepare();
  // Electron beams and the motorised wedge write no Wedge Sequence; the motorised wedge shows only
  // in the jaw and leaf positions of its control points.
  const bool writesWedge = wedge && !Electron() && wedge->DruhKlinu != Zyrawedge;

  out.BeginItem();
  if (WritesMakerPerBeam(r.A)) {
    out.Add(dcm::Manufacturer, "SIEMENS");
    out.Add(dcm::InstitutionName, "SMS OCS");
  }
  out.BeginSequence(dcm::PrimaryFluenceModeSequence);
  out.BeginItem();
  if (unit->Zareni_p() == X_FFF) {
    out.Add(dcm::FluenceMode, "NON_STANDARD");
    out.Add(dcm::FluenceModeID, "FFF");
  } else {
    out.Add(dcm::FluenceMode, "STANDARD");
  }
  out.EndItem();
  out.EndSequence();
  QString machineName = b.OzarJmeno_p();
  // The machine name is the fixed Linac, else the run's name where one is set, else the beam's
  // own.
  if (WritesFixedMachineName(r.A)) machineName = QStringLiteral("Linac");
  else if (!r.MachineName.isEmpty()) machineName = r.MachineName;
  out.AddCut(dcm::TreatmentMachineName, machineName);
  out.Add(dcm::PrimaryDosimeterUnit, Minutes() ? "MINUTE" : "MU");
  if (unit->SAD_p() > 0) out.Add(dcm::SourceAxisDistance, IntegerText(unit->SAD_p()));
  WriteDevices();
  out.Add(dcm::BeamNumber, r.BeamNumberText(k));
  QString name = out.Text(b.Nazev_p());
  if (NamesBeamsByPair(r.A)) {
    // Beams are named in pairs by their place in the export list: k of 0, 1, 2 and 3 gives
    // B1ISO_1, B2ISO_1, B1ISO_2 and B2ISO_2.
    name = QStringLiteral("B%1ISO_%2").arg(k % 2 + 1).arg(k / 2 + 1);
  } else if (NamesBeamsByNumber(r.A)) {
    name = QString::number(b.Cislo_p());
  }
  out.AddCut(dcm::BeamName, name.trimmed());
  if (DescribesBeamsAsMarked(r.A)) out.Add(dcm::BeamDescription, "Marked");
  else if (DescribesBeamsByName(r.A)) out.AddText(dcm::BeamDescription, b.Nazev_p());
  else if (DescribesBeamsByNumber(r.A)) out.Add(dcm::BeamDescription, "Beam" + IntegerText(b.Cislo_p()));
  // Arcs and dynamic sequences are written DYNAMIC; everything else is written STATIC.
  out.Add(dcm::BeamType, Arc() || (seq && seq->Dynamicky) ? "DYNAMIC" : "STATIC");
  out.Add(dcm::RadiationType, Electron() ? "ELECTRON" : "PHOTON");
  // OPEN_PORTFILM is written only for a portal plan at a destination that writes portal delivery.
  const bool portal = r.Plan->TypPlanu_p() == _portal && WritesPortalDelivery(r.A);
  out.Add(dcm::TreatmentDeliveryType, portal ? "OPEN_PORTFILM" : "TREATMENT");
  out.Add(dcm::NumberOfWedges, writesWedge ? "1" : "0");
  if (writesWedge) WriteWedge();
  out.Add(dcm::NumberOfCompensators, "0");
  out.Add(dcm::NumberOfBoli, "0");
  WriteBlocks();
  if (Electron()) WriteApplicator();
  out.Add(dcm::FinalCumulativeMetersetWeight, "1");
  out.Add(dcm::NumberOfControlPoints, IntegerText(V));
  out.BeginSequence(dcm::ControlPointSequence);
  for (int32_t L = 0; L < V; ++L) WriteControlPoint(L);
  out.EndSequence();
  // One setup is written for all beams where the destination wants that, else one setup per beam
  // number.
  out.Add(dcm::ReferencedPatientSetupNumber, WritesSingleSetup(r.A) ? std::string("1") : IntegerText(b.Cislo_p()));
  if (RefersBeamsToToleranceTable(r.A)) out.Add(dcm::ReferencedToleranceTableNumber, "1");
  out.EndItem();
}

void TBeamItemWriter::WriteDevices() {
  out.BeginSequence(dcm::BeamLimitingDeviceSequence);
  for (const TDevice& d : devices) {
    out.BeginItem();
    out.Add(dcm::RTBeamLimitingDeviceType, d.type);
    if (d.kind != TDeviceKind::Mlc) {
      // Each jaw device is written as one pair at the unit's SDD.
      out.Add(dcm::SourceToBeamLimitingDeviceDistance, IntegerText(unit->SDD()));
      out.Add(dcm::NumberOfLeafJawPairs, "1");
    } else {
      const TMLeaf& leaf = *b.MLeaf_p();
      const TMLC& mlc = *leaf.MLC;
      out.Add(dcm::SourceToBeamLimitingDeviceDistance, IntegerText(mlc.FMLCD));
      out.Add(dcm::NumberOfLeafJawPairs, IntegerText(mlc.NumberOfLeafs));
      // The leaf table must hold at least NumberOfLeafs widths, because the loop below reads that
      // many.
      if (mlc.NumberOfLeafs <= 0 || mlc.PocetL_p() < mlc.NumberOfLeafs) {
        throw EVemraError("The MLC's leaf table does not hold its leaf pairs");
      }
      // n leaf pairs give n+1 boundaries: the first edge, then each leaf width added to the last
      // edge. The first edge is among the steps, so the chosen decimals fit it too. Forty 10 mm
      // leaves from -200 give -200, -190 and so on up to 200, with 0 decimals.
      std::vector<double> edges{leaf.VzdalenostListku(0)};
      std::vector<double> steps{edges.front()};
      for (int32_t i = 0; i < mlc.NumberOfLeafs; ++i) {
        steps.push_back(mlc.GetSirkaListku(i));
        edges.push_back(edges.back() + steps.back());
      }
      const int decimals = BoundaryDecimals(steps);
      std::vector<std::string> bounds;
      for (const double e : edges) bounds.push_back(FixedText(e, 10, decimals));
      out.Add(dcm::LeafPositionBoundaries, JoinValues(bounds));
    }
    out.EndItem();
  }
  out.EndSequence();
}

void TBeamItemWriter::WriteWedge() {
  out.BeginSequence(dcm::WedgeSequence);
  out.BeginItem();
  out.Add(dcm::WedgeNumber, IntegerText(WedgeNumber()));
  // External wedges are written STANDARD, internal ones MOTORIZED, and any other kind DYNAMIC.
  std::string_view type = "DYNAMIC";
  if (wedge->DruhKlinu == Externi) type = "STANDARD";
  else if (wedge->DruhKlinu == Interni) type = "MOTORIZED";
  out.Add(dcm::WedgeType, type);
  QString id = wedge->Kod;
  // For one manufacturer's machines, a wedge code that does not start with a digit gets a 1
  // prefixed when the wedge is in and a 2 when it is out. A virtual wedge also gets its angle
  // appended: code W, in, at 60 degrees gives 1W60.
  const bool siemens = machine && machine->Vyrobce.compare(QStringLiteral("Siemens"), Qt::CaseInsensitive) == 0;
  if (siemens && !(id.size() > 0 && id[0].isDigit())) {
    if (wedge->Pozice == WIN) id.prepend(u'1');
    else if (wedge->Pozice == WOUT) id.prepend(u'2');
    if (wedge->DruhKlinu == Virtualni) id += QString::fromStdString(RoundedText(wedge->wa));
  }
  out.AddCut(dcm::WedgeID, id);
  out.Add(dcm::WedgeAngle, RoundedText(wedge->wa));
  out.Add(dcm::WedgeFactor, "");
  // Indexed by the wedge position; any position past WRight uses WIN's entry.
  static constexpr std::string_view kOrientation[] = {"0", "180", "270", "90"};
  out.Add(dcm::WedgeOrientation, kOrientation[wedge->Pozice <= WRight ? wedge->Pozice : WIN]);
  out.EndItem();
  out.EndSequence();
}

void TBeamItemWriter::WriteBlocks() {
  // The MLC outline is added as an aperture block before the count is read. It is therefore
  // counted and written like the beam's own blocks, and taken away when the writer is destroyed.
  if (WritesLeafOutlineAsBlock(r.A)) {
    double area = 0;
    ArrayOfRPoints outline = b.ObrysMLC_IMRT(false, -1, area);
    if (!outline.empty()) aperture.Add(std::move(outline));
  }
  const TBlocks* blocks = b.Blocks_p();
  const int32_t n = blocks ? blocks->PocetBloku() : 0;
  out.Add(dcm::NumberOfBlocks, IntegerText(n));
  // With no blocks, only the count 0 is written.
  if (n <= 0) return;
  out.Add(dcm::TotalBlockTrayFactor, FixedText(b.FKolimZav_p(), 5, 4));
  QString tray = blocks->KodBloku;
  // The tray ID is the fixed 16, else the blocks' own code, else 1 for electrons or the unit's
  // default code. If it is still empty, placeholder text is written.
  if (WritesFixedTrayID(r.A)) tray = QStringLiteral("16");
  else if (tray.isEmpty()) tray = Electron() ? QStringLiteral("1") : unit->DefaultKod_p();
  if (tray.isEmpty()) tray = QStringLiteral("UNKNOWN TRAY ID");
  // Outline points are scaled by the SAD (or by SSDr when there is no SAD) over 1000, and their y
  // is turned: an SAD of 800 makes the point (50, 20) the values 40 and -16.
  const double f = (unit->SAD_p() > 0 ? unit->SAD_p() : unit->SSDr()) / 1000.0;
  out.BeginSequence(dcm::BlockSequence);
  for (int32_t i = 0; i < n; ++i) {
    const TBlok* block = blocks->GetBlok(i);
    if (!block) throw EVemraError("The beam's block list holds an empty entry");
    out.BeginItem();
    out.Add(dcm::MaterialID, "");
    out.AddCut(dcm::BlockTrayID, tray);
    out.Add(dcm::SourceToBlockTrayDistance, IntegerText(blocks->SBD));
    out.Add(dcm::BlockType, block->Negativ ? "APERTURE" : "SHIELDING");
    out.Add(dcm::BlockDivergence, "PRESENT");
    // Block numbers count from 0.
    out.Add(dcm::BlockNumber, IntegerText(i));
    out.AddFitted(dcm::BlockName, blocks->Popis.isEmpty() ? QStringLiteral("Individual") : blocks->Popis);
    out.Add(dcm::BlockThickness, "");
    out.Add(dcm::BlockTransmission, "");
    out.Add(dcm::BlockNumberOfPoints, IntegerText(int64_t(block->Hranice.size())));
    std::vector<std::string> points;
    points.reserve(block->Hranice.size() * 2);
    for (const TPointR& p : block->Hranice) {
      points.push_back(RoundedText(p.X * f));
      points.push_back(RoundedText(-p.Y * f));
    }
    out.Add(dcm::BlockData, JoinValues(points));
    out.EndItem();
  }
  out.EndSequence();
}

void TBeamItemWriter::WriteApplicator() {
  const QString code = b.GetKodAplikatoru();
  out.BeginSequence(dcm::ApplicatorSequence);
  out.BeginItem();
  out.AddCut(dcm::ApplicatorID, WritesFixedApplicatorID(r.A) ? QStringLiteral("Square") : code);
  out.Add(dcm::ApplicatorType, "ELECTRON_SQUARE");
  // A symmetric collimator describes the applicator as JAWS; any other kind repeats the applicator
  // code.
  out.AddCut(dcm::ApplicatorDescription, unit->Clona_p() != symetricka ? code : QStringLiteral("JAWS"));
  out.EndItem();
  out.EndSequence();
}

void TBeamItemWriter::WriteControlPoint(int32_t L) {
  out.BeginItem();
  out.Add(dcm::ControlPointIndex, IntegerText(L));
  // Energy and dose rate appear only at the first control point. A rate below 1 after rounding is
  // written as 0.0 or left empty, as the destination requires.
  if (L == 0) {
    out.Add(dcm::NominalBeamEnergy, RoundedText(unit->Energie_p()));
    const int32_t rate = Round(unit->RepRate_p());
    if (rate >= 1) out.Add(dcm::DoseRateSet, IntegerText(rate));
    else out.Add(dcm::DoseRateSet, WritesZeroForLowDoseRate(r.A) ? "0.0" : "");
  }
  // An internal wedge gets a position at every point: in at points 0 and 1, out from point 2 on.
  // An external wedge gets one only at point 0.
  if (WedgeIs(Interni) || (WedgeIs(Externi) && L == 0)) {
    out.BeginSequence(dcm::WedgePositionSequence);
    out.BeginItem();
    out.Add(dcm::WedgePosition, WedgeIs(Interni) && L >= 2 ? "OUT" : "IN");
    out.Add(dcm::ReferencedWedgeNumber, WedgeIs(Externi) ? IntegerText(WedgeNumber()) : std::string("1"));
    out.EndItem();
    out.EndSequence();
  }
  if (Positions(L)) WritePositions();
  WriteAngles(L);
  if (L == 0) WriteTableAndIsocentre();
  const double c = weights[size_t(L)];
  // The first and last weights are written exactly; the others with six decimals.
  if (L == 0) out.Add(dcm::CumulativeMetersetWeight, "0");
  else if (L == V - 1) out.Add(dcm::CumulativeMetersetWeight, "1");
  else out.Add(dcm::CumulativeMetersetWeight, FixedText(c, 7, 6));
  // Each dose reference's coefficient is the point's weight times the ratio of the reference's
  // dose to the ICRU point's dose (index 0). Doses 2.0 and 1.5 at weight 0.5 give 0.5 and 0.375.
  const std::vector<double>& d = r.Doses.at(k);
  out.BeginSequence(dcm::ReferencedDoseReferenceSequence);
  for (size_t j = 0; j < d.size(); ++j) {
    // Without a dose at the ICRU point every reference takes the ICRU point's coefficient.
    const double ratio = j == 0 || d[0] == 0 ? 1.0 : d[j] / d[0];
    out.BeginItem();
    out.Add(dcm::CumulativeDoseReferenceCoefficient, FixedText(c * ratio, 5, 3));
    out.Add(dcm::ReferencedDoseReferenceNumber, IntegerText(int64_t(j) + 1));
    out.EndItem();
  }
  out.EndSequence();
  out.EndItem();
}

void TBeamItemWriter::SegmentPositions(size_t s) {
  // A positive fixed field size overrides all four jaw halves: a size of 100 gives 50 each.
  J = seq->Kolimace[s].Rozmer;
  if (r.FieldSize > 0) J = {r.FieldSize / 2.0, r.FieldSize / 2.0, r.FieldSize / 2.0, r.FieldSize / 2.0};
  // The segment's leaves are taken only when the beam has a leaf set, including one lent by
  // Devices; otherwise leaves is cleared.
  if (b.MLeaf_p()) {
    if (seq->TMLK.size() <= s) throw EVemraError("The segment sequence has no leaf positions for its segments");
    leaves = seq->TMLK[s];
  } else {
    leaves = PTMLK{};
  }
}

// The leaves fitted again to the jaws J, on the writer's own copies.
void TBeamItemWriter::Refit(int32_t s) {
  // A negative field size keeps the positions as held. The refit works on leaves, the copy taken
  // from the sequence or the beam; s is -1 for the beam's own positions.
  if (r.FieldSize < 0 || !b.MLeaf_p()) return;
  b.MLCPodleClon(s, J, leaves);
  if (b.MLeaf_p()->MLC->VozikMLC) {
    const TPoziceVoziku carriage = b.VozikZMLC(leaves);
    leaves = b.KontrolaListkuVeVoziku(J, carriage, leaves);
  } else {
    b.UpravPoziciListkuProExport(leaves);
  }
}

// Sets J and the leaves of control point L; false when L writes no positions.
bool TBeamItemWriter::Positions(int32_t L) {
  // Point 0 always writes positions: from the beam's field unless a motorised wedge or a sequence
  // takes over.
  if (L == 0) {
    J = b.RozmeryPole_p();
    if (r.FieldSize > 0) J = {r.FieldSize / 2.0, r.FieldSize / 2.0, r.FieldSize / 2.0, r.FieldSize / 2.0};
    // The first motorised-wedge segment gives the starting jaws, each clamped to half of a
    // positive fixed field size.
    if (WedgeIs(Zyrawedge) && ZHasSegments()) {
      const TZyraWedgeSegment& z = Z[1];
      J = {z.X1, z.X2, z.Y1, z.Y2};
      if (r.FieldSize > 0) {
        const double h = r.FieldSize / 2.0;
        J = {std::min(J.X1, h), std::min(J.X2, h), std::min(J.Y1, h), std::min(J.Y2, h)};
      }
    }
    int32_t s = -1;
    if (seq) {
      SegmentPositions(0);
      s = 0;
    } else if (WedgeIs(Zyrawedge) && ZHasSegments() && !Z[1].TMLK.banks[0].empty()) {
      leaves = Z[1].TMLK;
    } else if (b.MLeaf_p()) {
      leaves = b.MLeaf_p()->TMLK;
    }
    Refit(s);
    // Applicator electrons replace the jaws with the applicator's field halves after the leaves
    // were refitted, so the refit used the earlier jaws.
    if (Electron() && unit->Clona_p() == tubusy) {
      const TElAplikator* a = b.Aplikator_p();
      if (!a) throw EVemraError("The electron beam has no applicator");
      J.X1 = J.X2 = a->VelPole.X / 2;
      J.Y1 = J.Y2 = a->VelPole.Y / 2;
    }
    return true;
  }
  // Moving wedges write positions at every point. The motorised wedge updates them at even points
  // from segment L/2+1; the other kinds repeat what the earlier points set.
  if (WedgeIs(Zyrawedge) || WedgeIs(Dynamicky) || WedgeIs(Virtualni)) {
    if (WedgeIs(Zyrawedge) && ZHasSegments() && L % 2 == 0) {
      const TZyraWedgeSegment& z = Z.at(size_t(L / 2 + 1));
      J = {z.X1, z.X2, z.Y1, z.Y2};
      if (!z.TMLK.banks[0].empty()) leaves = z.TMLK;
    }
    return true;
  }
  if (seq) {
    // A dynamic sequence moves at every point. A static one moves only at even points, the start
    // of segment L/2; its odd end point repeats the positions held.
    if (seq->Dynamicky || L % 2 == 0) {
      const int32_t s = seq->Dynamicky ? L : L / 2;
      SegmentPositions(size_t(s));
      Refit(s);
    }
    return true;
  }
  // A beam with neither a sequence nor a moving wedge writes positions only at point 0.
  return false;
}

std::string TBeamItemWriter::JawText(double v) const {
  // Asymmetric fields write whole millimetres; other fields use one decimal.
  return b.Tvar_p() == _asymetricke ? RoundedText(v) : FixedText(v, 5, 1);
}

void TBeamItemWriter::WritePositions() {
  out.BeginSequence(dcm::BeamLimitingDevicePositionSequence);
  for (const TDevice& d : devices) {
    out.BeginItem();
    out.Add(dcm::RTBeamLimitingDeviceType, d.type);
    std::vector<std::string> values;
    if (d.kind == TDeviceKind::XJaws) {
      values = {JawText(-J.X1), JawText(J.X2)};
    } else if (d.kind == TDeviceKind::YJaws) {
      values = {JawText(-J.Y1), JawText(J.Y2)};
    } else {
      // Bank 1 (the negative side) first, its tips at minus the held values, then bank 2.
      const size_t n = size_t(b.MLeaf_p()->MLC->NumberOfLeafs);
      if (leaves.banks[0].size() < n || leaves.banks[1].size() < n) {
        throw EVemraError("The leaf positions hold fewer rows than the MLC (" + std::to_string(n) + ")");
      }
      // Only the MLC's rows are written; extra rows in the held positions are cut off before
      // rounding.
      PTMLK rows = leaves;
      rows.banks[0].resize(n);
      rows.banks[1].resize(n);
      const PTMLK written = LeavesAsWritten(rows, b.MLeaf_p()->MLC->MinMezera);
      values.reserve(2 * n);
      // The rounded positions are in mm; times 10 they are whole tenths, written with one decimal,
      // with bank 1 negated.
      for (size_t i = 0; i < n; ++i) values.push_back(TenthsText(-written.banks[0][i] * 10));
      for (size_t i = 0; i < n; ++i) values.push_back(TenthsText(written.banks[1][i] * 10));
    }
    out.Add(dcm::LeafJawPositions, JoinValues(values));
    out.EndItem();
  }
  out.EndSequence();
}

// An angle in degrees brought into [0, 360); a value that would read 360 is the same direction
// as 0 and is written so.
std::string TBeamItemWriter::AngleText(double degrees) const {
  const double a = UpravaUhlu(degrees, false);
  if (!std::isfinite(a)) throw EVemraError("An angle is not a finite number");
  if (WritesWholeNumberAngles(r.A)) {
    // Rounding can make 359.6 read 360, which is then written as 0.
    const std::string t = RoundedText(a);
    return t == "360" ? "0" : t;
  }
  return DegreesText(a);
}

void TBeamItemWriter::WriteAngles(int32_t L) {
  // Arcs write the gantry angle through fixed, without normalising; normalised serves only to
  // compare the angles of neighbouring segments.
  const auto fixed = [](double degrees) { return DegreesText(degrees); };
  const auto normalised = [](double radians) { return UpravaUhlu(radians, true); };
  if (Arc()) {
    // For an arc, the gantry angle is the sequence's angle at each point. Without a sequence, it
    // is the start angle at point 0 and the end angle at every later point.
    const double gantry = seq ? double(seq->Gantry[size_t(L)]) : (L == 0 ? b.PocG_p() : b.KoncG_p());
    out.Add(dcm::GantryAngle, fixed(gantry * kDegrees));
    const std::string_view direction = b.SmerKyvu_p() == 1 ? "CW" : "CC";
    // The rotation direction is written at point 0, and at every point when an internal wedge adds
    // points.
    if (L == 0 || WedgeIs(Interni)) out.Add(dcm::GantryRotationDirection, direction);
    if (L == 0) {
      const double collimator = seq ? seq->Kolimace[0].Uhel : b.UhelKol_p();
      out.Add(dcm::BeamLimitingDeviceAngle, AngleText(collimator * kDegrees));
      out.Add(dcm::BeamLimitingDeviceRotationDirection, "NONE");
    }
    return;
  }
  if (seq) {
    const size_t s = size_t(seq->Dynamicky ? L : L / 2);
    const TBeamMeterset& m = r.Metersets.at(k);
    const bool between = L % 2 == 1 && L < V - 1;
    // The gantry angle is written at later points only when it changes within the beam. A
    // direction other than NONE is written only at odd points before the last, taken from segment
    // s to segment s+1.
    if (L == 0 || m.GantryChanges) {
      out.Add(dcm::GantryAngle, AngleText(double(seq->Gantry[s]) * kDegrees));
      std::string_view direction = "NONE";
      if (m.GantryChanges && between) {
        direction = AngleStepDirection(normalised(seq->Gantry[s]), normalised(seq->Gantry[s + 1])) == 0 ? "CW" : "CC";
      }
      out.Add(dcm::GantryRotationDirection, direction);
    }
    // The collimator follows the same rule, with AngleStepDirection 0 written as CC.
    if (L == 0 || m.CollimatorChanges) {
      out.Add(dcm::BeamLimitingDeviceAngle, AngleText(seq->Kolimace[s].Uhel * kDegrees));
      std::string_view direction = "NONE";
      if (m.CollimatorChanges && between) {
        direction = AngleStepDirection(normalised(seq->Kolimace[s].Uhel), normalised(seq->Kolimace[s + 1].Uhel)) == 0
                        ? "CC"
                        : "CW";
      }
      out.Add(dcm::BeamLimitingDeviceRotationDirection, direction);
    }
    return;
  }
  // Without a sequence or an arc, angles are written at point 0 only.
  if (L != 0) return;
  out.Add(dcm::GantryAngle, AngleText(b.PocG_p() * kDegrees));
  out.Add(dcm::GantryRotationDirection, "NONE");
  out.Add(dcm::BeamLimitingDeviceAngle, AngleText(b.UhelKol_p() * kDegrees));
  out.Add(dcm::BeamLimitingDeviceRotationDirection, "NONE");
}

void TBeamItemWriter::WriteTableAndIsocentre() {
  std::unique_ptr<TPoziceStolu> made;
  const TPoziceStolu* T = nullptr;
  // The run's table positions are used when given, one per export beam. Otherwise one is made for
  // this beam and freed with made at the end of this call.
  if (r.TablePositions) {
    T = (*r.TablePositions)[k].get();
    if (!T) throw EVemraError("The table position of the beam is missing");
  } else {
    made = r.Plan->NaplnStul_Universal(&b, false);
    if (!made) throw EVemraError("No table position could be made for the beam");
    T = made.get();
  }
  out.Add(dcm::PatientSupportAngle, AngleText(T->StulRot));
  out.Add(dcm::PatientSupportRotationDirection, "NONE");
  if (WritesTableTopEccentricDistance(r.A)) out.Add(dcm::TableTopEccentricAxisDistance, "0");
  out.Add(dcm::TableTopEccentricAngle, "0");
  out.Add(dcm::TableTopEccentricRotationDirection, "NONE");
  // Where the destination leaves the table top out, the three positions are written empty.
  const bool empty = !WritesTableTopPositions(r.A);
  out.Add(dcm::TableTopVerticalPosition, empty ? std::string() : RoundedText(T->StulVert));
  out.Add(dcm::TableTopLongitudinalPosition, empty ? std::string() : RoundedText(T->StulLong));
  out.Add(dcm::TableTopLateralPosition, empty ? std::string() : RoundedText(T->StulLat));

  T3DPointR I = b.VypocetIsocentraZBoduCPS(b.PocG_p(), b.PocStul_p());
  const TCTStudy& S = *r.Study;
  // This is the same slice search as in the RT Image writer: the beam's own transverse slice, else
  // the nearest of the leading transverse slices, with the first slice as the fallback.
  const TCTRez* slice = b.CTRezZIdentifikatoru(S.Rezy_p());
  if (!slice || slice->TypeOfSlice() != transverzalni) {
    slice = S.Rez(0);
    double best = 99999999.0;
    for (int32_t i = 0; i < S.PocetRezu(); ++i) {
      const TCTRez* s = S.Rez(i);
      if (!s || s->TypeOfSlice() != transverzalni) break;
      const double dist = std::fabs(s->Souradnice_p() - I.z);
      if (dist < best) {
        best = dist;
        slice = s;
      }
    }
  }
  if (!slice) throw EVemraError("The study has no slice for the isocentre");
  const double table = b.PocStul_p() * kDegrees;
  // The isocentre's z is moved onto the slice only when the table angle is within 0.01 degrees of
  // 0 or 360, so 359.995 still counts.
  if (std::fabs(table) <= 0.01 || std::fabs(table - 360) <= 0.01) I.z = slice->Souradnice_p();
  const T3DPointR d = slice->ShiftBodu_VmrToDicom(I);
  const bool whole = WritesWholeNumberCoordinates(r.A);
  const auto number = [&](double v) { return whole ? RoundedText(v) : FixedText(v, 5, 2); };
  out.Add(dcm::IsocenterPosition, JoinValues({number(d.x), number(d.y), number(d.z)}));
  out.Add(dcm::SourceToSurfaceDistance, RoundedText(b.OK_p()));
}

}  // namespace

// Rounds leaf tips to whole tenths of a millimetre without narrowing the opening. Bank 1 is held
// negated. Each side rounds to the nearest tenth; if the rounded opening is then narrower than the
// true one, each side that moved inward goes out one tenth instead. After that, a pair closer than
// the minimum gap is opened to it. Only as many rows as the shorter bank holds are returned.
PTMLK LeavesAsWritten(const PTMLK& leaves, double minimumGap) {
  // Noise of single-precision positions, in tenths: well below a tenth.
  constexpr double kNoise = 1e-3;
  const size_t n = std::min(leaves.banks[0].size(), leaves.banks[1].size());
  // The minimum gap in tenths, rounded up: 0.5 mm gives 5.
  const int64_t gap = int64_t(std::ceil(minimumGap * 10 - kNoise));
  PTMLK out;
  out.banks[0].resize(n);
  out.banks[1].resize(n);
  for (size_t i = 0; i < n; ++i) {
    const double wa = -leaves.banks[0][i] * 10, wb = leaves.banks[1][i] * 10;
    // The size bound keeps the int64 conversions below in range.
    if (!std::isfinite(wa) || !std::isfinite(wb) || std::fabs(wa) > 1e9 || std::fabs(wb) > 1e9) {
      throw EVemraError("A leaf position is not a finite number of a sane size");
    }
    // Ties go outward on both sides: -12.5 tenths gives -13 and 12.5 gives 13.
    int64_t a = int64_t(std::ceil(wa - 0.5 - kNoise));
    int64_t b = int64_t(std::floor(wb + 0.5 + kNoise));
    // Example: -12.3 and 12.3 round to -12 and 12, an opening of 24 under the true 24.6, so they
    // become -13 and 13.
    if (double(b - a) < wb - wa - kNoise) {
      // Each side that rounded inwards (bank 1 up, bank 2 down) goes out by a tenth instead, so a
      // symmetric pair stays symmetric.
      if (double(a) - wa > kNoise) --a;
      if (wb - double(b) > kNoise) ++b;
    }
    // The shortfall is shared, with bank 2 taking the larger half: a closed pair at 5 with a gap
    // of 5 becomes 3 and 8.
    if (b - a < gap) {
      const int64_t missing = gap - (b - a);
      b += (missing + 1) / 2;
      a -= missing / 2;
    }
    // Back to mm, with bank 1 negated again as it came in.
    out.banks[0][i] = double(-a) / 10;
    out.banks[1][i] = double(b) / 10;
  }
  return out;
}


// A doubled entry writes its beam's number with a 0 appended, so beam 3 becomes 30, ten times the
// number. It fails when that value overflows int32 or equals the number of an entry that is not
// doubled.
std::string TRTPlanRun::BeamNumberText(size_t k) const {
  const int32_t number = ExportBeam(k)->Cislo_p();
  if (!IsDoubledEntry(k)) return IntegerText(number);
  // The doubled beam is a beam item of its own: its number, followed by "0", must name no
  // other beam.
  const int64_t doubled = int64_t(number) * 10;
  if (doubled > INT32_MAX || doubled < INT32_MIN) {
    throw EVemraError("The beam number " + std::to_string(number) + " cannot be doubled");
  }
  for (size_t i = 0; i < ExportBeams.size(); ++i) {
    if (!IsDoubledEntry(i) && ExportBeam(i)->Cislo_p() == doubled) {
      throw EVemraError("The doubled beam " + std::to_string(number) + " would take the number " +
                        std::to_string(doubled) + " of another beam");
    }
  }
  return IntegerText(number) + "0";
}

void WriteBeamSequence(TDataSetWriter& out, const TRTPlanRun& run) {
  // Table positions, where given, are indexed by export beam.
  if (run.TablePositions && run.TablePositions->size() < run.ExportBeams.size()) {
    throw EVemraError("There are fewer table positions than beams");
  }
  out.BeginSequence(dcm::BeamSequence);
  for (size_t k = 0; k < run.ExportBeams.size(); ++k) {
    const int32_t number = run.ExportBeam(k)->Cislo_p();
    try {
      // Each beam gets its own writer, a temporary destroyed at the end of this statement or
      // during unwinding, so whatever it lent is returned before the next beam.
      TBeamItemWriter(out, run, k).Write();
    } catch (const std::exception& e) {
      // The message gains the beam's number, and the failure goes on to the caller.
      throw EVemraError("Beam " + std::to_string(number) + ": " + e.what());
    }
  }
  out.EndSequence();
}
