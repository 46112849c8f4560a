// One beam as the dose servers see it: its beam model, control points, wedge, blocks and
// fluence images.

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "beam/beam.h"
#include "core/accessories.h"
#include "core/error_output.h"
#include "core/numeric.h"
#include "core/stream.h"
#include "dosecalc/dose_service_convert.h"
#include "geometry/points.h"
#include "machines/blocks.h"
#include "machines/fluence_map.h"
#include "machines/leaf_positions.h"
#include "machines/mlc.h"
#include "machines/segment_sequence.h"
#include "machines/treatment_machine.h"
#include "machines/treatment_unit.h"
#include "plan/plan.h"

namespace dose_service {

namespace {

constexpr double kToDegrees = 180 / std::numbers::pi;

// The service's mirrored axes; 0 - v keeps a zero positive on the wire.
double Neg(double v) { return 0.0 - v; }

const TOzrJednotka& UnitOf(const TBeam& B) {
  if (!B.OzrJed) throw EVemraError("Beam " + std::to_string(B.Cislo) + " has no treatment unit");
  return *B.OzrJed;
}

// Caesium and cobalt units count time in seconds; the servers take minutes.
bool IsotopeUnit(const TBeam& B) {
  const TZareni z = UnitOf(B).Zareni;
  return z == Cs137 || z == Co60;
}

const TMLC* MlcOf(const TBeam& B) { return B.MLeaf ? B.MLeaf->MLC : nullptr; }

// The jaws and the collimator angle of a control point.
void SetJaws(zd::TControlPoint& cp, const TKolimace& K) {
  cp.set_bld_angle(K.Uhel * kToDegrees);
  cp.set_x1(Neg(K.Rozmer.X1));
  cp.set_x2(K.Rozmer.X2);
  cp.set_y1(Neg(K.Rozmer.Y1));
  cp.set_y2(K.Rozmer.Y2);
}

// Bank A negated, then bank B, one value per leaf pair of the beam's MLC.
void SetLeaves(zd::TControlPoint& cp, const TBeam& B, const PTMLK& L) {
  const TMLC* mlc = MlcOf(B);
  // The pair count is the MLC's own (a negative count becomes 0), or bank A's length when the beam
  // has no MLC; both banks must reach it and longer banks are cut to it. With 60 pairs the point
  // gets 120 values: bank A's 60 negated, then bank B's 60.
  const size_t n = mlc ? size_t(std::max(0, mlc->PocetL_p())) : L.banks[0].size();
  if (L.banks[0].size() < n || L.banks[1].size() < n) {
    throw EVemraError("Beam " + std::to_string(B.Cislo) + ": leaf positions do not cover the MLC's " +
                      std::to_string(n) + " pairs");
  }
  for (size_t i = 0; i < n; ++i) cp.add_mlc_positions(Neg(L.banks[0][i]));
  for (size_t i = 0; i < n; ++i) cp.add_mlc_positions(L.banks[1][i]);
}

// Gantry (radians), the beam's start couch angle, jaws and leaves (none when `leaves` is null).
zd::TControlPoint Geometry(const TBeam& B, double gantry, const TKolimace& K, const PTMLK* leaves, double cmw) {
  zd::TControlPoint cp;
  // Gantry arrives in radians, like the collimator and couch angles; cmw is the cumulative
  // meterset at this point.
  cp.set_gantry_angle(gantry * kToDegrees);
  cp.set_patient_angle(B.Uhel.PocStul * kToDegrees);
  SetJaws(cp, K);
  if (leaves) SetLeaves(cp, B, *leaves);
  cp.set_cmw(cmw);
  return cp;
}

// The beam's own geometry: start gantry, jaws, and its leaves when it has a leaf set.
zd::TControlPoint BeamGeometry(const TBeam& B, double cmw) {
  return Geometry(B, B.Uhel.PocG, B.Kolimace, B.MLeaf ? &B.MLeaf->TMLK : nullptr, cmw);
}

void AddFluence(zd::TControlPoint& cp, const TFluencniMapa* FM, bool floor) {
  if (FM) *cp.add_fluence() = FluenceImage(*FM, floor);
}

// Two points over the meterset interval [a, a + b] with the beam's own geometry. The pencil-beam
// server is told only where the wedge is in; the Monte-Carlo server is told either way.
void ControlPointPair(std::vector<zd::TControlPoint>& out, const TBeam& B, TServerKind kind, double a, double b,
                      bool wedgeOut) {
  // The first point carries a and the second a + b, so a = 0, b = 50 gives 0 and 50. Only the
  // pencil-beam server gets a fluence image, the beam's own map raised to the floor, and only on
  // the closing point.
  for (int p = 0; p < 2; ++p) {
    zd::TControlPoint cp = BeamGeometry(B, p == 0 ? a : a + b);
    if (kind == TServerKind::MonteCarlo)
      cp.add_wedge_position(wedgeOut ? zd::WEDGE_ORIENTATION_OUT : zd::WEDGE_ORIENTATION_IN);
    else if (!wedgeOut)
      cp.add_wedge_position(zd::WEDGE_ORIENTATION_IN);
    if (p == 1 && kind == TServerKind::PencilBeam) AddFluence(cp, B.FluencniMapa.get(), true);
    out.push_back(std::move(cp));
  }
}

const TFluencniMapa* SegmentMap(const TIMRTSequence& S, int32_t s) {
  // A segment index outside the list of maps gives no map, so that point simply carries no
  // fluence.
  return s >= 0 && size_t(s) < S.FMS.size() ? S.FMS[size_t(s)].get() : nullptr;
}

void CheckSegment(const TIMRTSequence& S, int32_t s) {
  // The four per-segment arrays may differ in length from PocetSeg; any that lacks segment s stops
  // the whole beam with an error.
  const auto n = size_t(s);
  if (n >= S.MUs.size() || n >= S.Kolimace.size() || n >= S.Gantry.size() || n >= S.TMLK.size())
    throw EVemraError("The segment sequence does not hold segment " + std::to_string(s));
}

// The fractions a sum plan's segment weights are multiplied by: the beam's own count, or its
// member plan's while the beam has none set (a factor of -1 would send negative metersets).
double Fractions(const TBeam& B) {
  // The beam's own count wins when positive; otherwise its owning plan's count, and 0 without an
  // owner, which throws.
  const int32_t f = B.PocetFrakci > 0 ? B.PocetFrakci : B.Owner_p() ? B.Owner_p()->PocetFrakci : 0;
  if (f < 1) throw EVemraError("Beam " + std::to_string(B.Cislo) + " has no number of fractions");
  return f;
}

// Segments: a static sequence gives two points per segment, a dynamic one one point per entry.
void SequencePoints(std::vector<zd::TControlPoint>& out, const TBeam& B, TServerKind kind, bool sumPlan) {
  // Called only when Points has seen a sequence with at least one segment.
  const TIMRTSequence& S = *B.IMRTSequence;
  const bool mc = kind == TServerKind::MonteCarlo;
  const double perMinute = IsotopeUnit(B) ? 60 : 1;
  const double fractions = !mc && sumPlan ? Fractions(B) : 1;
  double sum = 0;
  for (int32_t s = 0; s < S.PocetSeg; ++s) {
    CheckSegment(S, s);
    const auto n = size_t(s);
    double w = S.MUs[n];
    // The Monte-Carlo server gets at least 1 per static segment; the weight is then turned from
    // seconds to minutes for isotope units and, for a pencil-beam sum plan, multiplied by the
    // fractions.
    if (mc && !S.Dynamicky) w = std::max(w, 1.0);
    w = w / perMinute * fractions;
    // Static segments 30 and 20 for the pencil-beam server give points at 0, 30, 30 and 50, each
    // closing point with that segment's own map, unfloored.
    if (!S.Dynamicky) {
      for (int p = 0; p < 2; ++p) {
        zd::TControlPoint cp = Geometry(B, S.Gantry[n], S.Kolimace[n], &S.TMLK[n], p == 0 ? sum : sum + w);
        // The pencil-beam server is told the wedge is out on every point, the Monte-Carlo server
        // only on the first segment's points.
        if (!mc || s == 0) cp.add_wedge_position(zd::WEDGE_ORIENTATION_OUT);
        if (p == 1 && !mc) AddFluence(cp, SegmentMap(S, s), false);
        out.push_back(std::move(cp));
      }
      sum += w;
    } else {
      // A dynamic entry's point carries the total through itself: weights 10, 20, 30 give 10, 30
      // and 60. Its map is the previous entry's, so the first point has none.
      sum += w;
      // The gantry angle is rounded to single precision before it is converted.
      zd::TControlPoint cp = Geometry(B, double(float(S.Gantry[n])), S.Kolimace[n], &S.TMLK[n], sum);
      if (mc && s == 0) cp.add_wedge_position(zd::WEDGE_ORIENTATION_OUT);
      if (!mc && s >= 1) AddFluence(cp, SegmentMap(S, s - 1), false);
      out.push_back(std::move(cp));
    }
  }
}

// An arc without a sequence: N + 1 points along the arc with the beam's map after the first.
// The cumulative metersets run (l + 1) x open / N, as the servers expect them.
void ArcPoints(std::vector<zd::TControlPoint>& out, const TBeam& B, double open) {
  // Throws for an arc without partial beams or without a map. The gantry starts at ArcFirstAngle
  // of the start and end angles and moves one UhlovySegment per point; the first point has no
  // fluence.
  const int32_t N = B.PocetParSvaz();
  if (N < 1) throw EVemraError("The arc has no partial beams");
  if (!B.FluencniMapa) throw EVemraError("The arc has no fluence map");
  const double first = ArcFirstAngle(float(B.Uhel.PocG), float(B.Uhel.KoncG));
  const double step = B.UhlovySegment();
  for (int32_t l = 0; l <= N; ++l) {
    zd::TControlPoint cp =
        Geometry(B, first + l * step, B.Kolimace, B.MLeaf ? &B.MLeaf->TMLK : nullptr, (l + 1) * open / N);
    if (l > 0) AddFluence(cp, B.FluencniMapa.get(), true);
    out.push_back(std::move(cp));
  }
}

// A motorised wedge emulated by the MLC: one pair per emulated segment, with the beam's geometry.
void ZyraWedgePoints(std::vector<zd::TControlPoint>& out, TBeam& B, double open, double wedged) {
  // Open and wedged metersets below 1 are replaced by their Round value before the sequence is
  // built; the delivered total it returns is not used here.
  if (open < 1) open = Round(open);
  if (wedged < 1) wedged = Round(wedged);
  double delivered = 0;
  const TZyraWedgeSequence seq = B.ZyraWedgeSequence(0, open, wedged, delivered);
  double sum = 0;
  for (const TZyraWedgeSegment& s : seq) {
    // Segments with the motorised wedge in are left out; each other segment adds a wedge-out pair
    // continuing the running meterset.
    if (s.MotWedge) continue;
    ControlPointPair(out, B, TServerKind::MonteCarlo, sum, s.MU, true);
    sum += s.MU;
  }
}

std::vector<zd::TControlPoint> Points(TBeam& B, TServerKind kind, bool sumPlan) {
  std::vector<zd::TControlPoint> out;
  const bool mc = kind == TServerKind::MonteCarlo;
  // The Monte-Carlo server needs an MLC for every beam, checked before anything else; a segment
  // sequence then takes precedence over the beam's own metersets.
  if (mc && !MlcOf(B)) throw EVemraError("Beam " + std::to_string(B.Cislo) + " has no MLC");
  if (B.IMRTSequence && B.IMRTSequence->PocetSeg > 0) {
    SequencePoints(out, B, kind, sumPlan);
    return out;
  }
  if (!B.MU_Time) throw EVemraError("Beam " + std::to_string(B.Cislo) + " has no monitor units");
  const bool isotope = IsotopeUnit(B);
  // Isotope units store seconds, sent as minutes; others send MU.
  const double open = isotope ? B.MU_Time->Top / 60 : B.MU_Time->MUo;
  const double wedged = isotope ? B.MU_Time->Twg / 60 : B.MU_Time->MUw;
  const TKlFiltr* W = B.Klin.get();
  // A pencil-beam arc uses ArcPoints whatever wedge it has.
  if (!mc && B.TechnikaOzareni == KYV) {
    ArcPoints(out, B, open);
  } else if (!W) {
    ControlPointPair(out, B, kind, 0, open, true);
  } else if (W->DruhKlinu == Interni || (!mc && W->DruhKlinu == Zyrawedge)) {
    // With both parts the wedged pair comes first, [0, wedged] wedge in, then [wedged, wedged +
    // open] wedge out. With one part a single pair covers the larger: open 0 and wedged 40 give
    // 0..40 wedge in; open 40 and wedged 0 give 0..40 wedge out.
    if (open > 0 && wedged > 0) {
      ControlPointPair(out, B, kind, 0, wedged, false);
      ControlPointPair(out, B, kind, wedged, open, true);
    } else {
      const double b = open > wedged ? open : wedged;
      ControlPointPair(out, B, kind, 0, b, std::fabs(b - open) <= 1e-5);
    }
  } else if (mc && W->DruhKlinu == Zyrawedge) {
    ZyraWedgePoints(out, B, open, wedged);
  } else if (!mc) {
    // Other wedge kinds give the pencil-beam server one wedge-in pair over the wedged meterset
    // alone; the Monte-Carlo server gets no points for them, and no error.
    ControlPointPair(out, B, kind, 0, wedged, false);
  }
  return out;
}

// Writes the float's bits least significant byte first whatever the host's byte order; at + 4 must
// not pass the end of bytes.
void PutFloat(std::string& bytes, size_t at, float v) {
  const auto u = std::bit_cast<uint32_t>(v);
  for (int b = 0; b < 4; ++b) bytes[at + size_t(b)] = char((u >> (8 * b)) & 0xFF);
}

}  // namespace

// Only spaces and tabs are trimmed, and a leading '+' is skipped because from_chars does not take
// one. from_chars ignores the locale, the whole trimmed text must be consumed, and infinities and
// NaN are refused, so " 6.0 " gives 6 while "6,0" gives none.
std::optional<double> EnergyOfModel(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::nullopt;
  size_t last = text.find_last_not_of(" \t");
  const char* begin = text.data() + first;
  const char* end = text.data() + last + 1;
  if (*begin == '+') ++begin;
  double v = 0;
  const auto [ptr, ec] = std::from_chars(begin, end, v, std::chars_format::general);
  if (ec != std::errc() || ptr != end || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Pencil beam matches both strings exactly. Monte Carlo parses each model's energy in list order
// until one fits, so a bad energy before the match throws while one after it is never read;
// without an MLC nothing fits, yet every energy is still parsed.
std::optional<zd::TBeamModel> FindBeamModel(const TBeam& B, const std::vector<zd::TBeamModel>& models,
                                             TServerKind kind) {
  const TOzrJednotka& unit = UnitOf(B);
  if (kind == TServerKind::PencilBeam) {
    const std::string machine = B.OzarJmeno_p().toStdString();
    const std::string code = unit.KodZareni.toStdString();
    for (const auto& m : models)
      if (m.machine_name() == machine && m.beam_model_id() == code) return m;
    return std::nullopt;
  }
  const TMLC* mlc = MlcOf(B);
  for (const auto& m : models) {
    const std::optional<double> e = EnergyOfModel(m.energy());
    if (!e) throw EVemraError("'" + m.energy() + "' is not a valid floating point value");
    if (std::fabs(*e - unit.Energie) <= 1e-5 && mlc && int64_t(mlc->NumberOfLeafs) == int64_t(m.n_leaves())) return m;
  }
  return std::nullopt;
}

// The pixel rectangle is taken to start at 0: Right 39 and Top 29 give a 40 x 30 image of 4800
// bytes, row by row. With floor, any value not above 0.005, NaN and negatives included, is sent as
// 0.005.
zd::TImage2 FluenceImage(const TFluencniMapa& FM, bool floor) {
  const int64_t cols = int64_t(FM.PXRect.Right) + 1, rows = int64_t(FM.PXRect.Top) + 1;
  if (cols < 1 || rows < 1 || int64_t(FM.Mapa.size()) < rows) throw EVemraError("The fluence map holds no values");
  for (int64_t r = 0; r < rows; ++r)
    if (int64_t(FM.Mapa[size_t(r)].size()) < cols) throw EVemraError("A fluence-map row is shorter than the map");
  zd::TImage2 img;
  img.mutable_origin()->set_x(FM.MMRect.Left);
  img.mutable_origin()->set_y(FM.MMRect.Bottom);
  img.mutable_spacing()->set_x(FM.Grid.X);
  img.mutable_spacing()->set_y(FM.Grid.Y);
  img.mutable_size()->set_x(uint32_t(cols));
  img.mutable_size()->set_y(uint32_t(rows));
  std::string pixels(size_t(cols * rows * 4), '\0');
  size_t at = 0;
  for (int64_t r = 0; r < rows; ++r)
    for (int64_t c = 0; c < cols; ++c, at += 4) {
      double v = FM.Mapa[size_t(r)][size_t(c)];
      if (floor && !(v > 0.005)) v = 0.005;
      PutFloat(pixels, at, float(v));
    }
  img.set_pixels(std::move(pixels));
  return img;
}

// Any exception from building the points becomes one error line and an empty list, so the caller
// sees only emptiness.
std::vector<zd::TControlPoint> NaplnCPproRVQplan(TBeam& B, TServerKind kind, bool sumPlan) {
  try {
    return Points(B, kind, sumPlan);
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Unit: XOzarPlan, Function: NaplnCPproRVQplan; ") + e.what());
    return {};
  }
}

bool GetBeamModelID(const TBeam& B, const std::vector<zd::TBeamModel>& models, TServerKind kind,
                    zd::TBeamModel& model) {
  // Cleared first, so a false return never leaves an earlier model in place.
  model.Clear();
  try {
    const std::optional<zd::TBeamModel> found = FindBeamModel(B, models, kind);
    if (found) model = *found;
    return found.has_value();
  } catch (const std::exception& e) {
    model.Clear();
    error_output::WriteLine(std::string(kind == TServerKind::PencilBeam
                                            ? "Unit: XOzarPlan, Function: ConvertBeamModel/GetBeamModelID; "
                                            : "Unit: XOzarPlan, Function: ConvertToRVQplan/GetBeamModelID; ") +
                            e.what());
    return false;
  }
}

// The beam must have a wedge, as Klin is dereferenced unchecked. Externi maps to standard, Interni
// to motorised, every other kind to dynamic; the position is passed by its integer value, so both
// enums must keep the same order.
zd::TWedge_ WedgeOf(const TBeam& B) {
  const TKlFiltr& W = *B.Klin;
  zd::TWedge_ w;
  w.set_wedge_id(W.Kod.toStdString());
  w.set_wedge_type(W.DruhKlinu == Externi   ? zd::WEDGE_TYPE_STANDARD
                   : W.DruhKlinu == Interni ? zd::WEDGE_TYPE_MOTORIZED
                                            : zd::WEDGE_TYPE_DYNAMIC);
  w.set_angle(W.wa);
  w.set_orientation(zd::TWedgeOrientation(int(W.Pozice)));
  return w;
}

std::vector<zd::TBlock_> BlocksOf(const TBeam& B) {
  std::vector<zd::TBlock_> out;
  if (!B.Blocks) return out;
  const TOzrJednotka& unit = UnitOf(B);
  // Outline points are scaled by SAD, or OKr when SAD is not positive, over 1000: an SAD of 1000
  // leaves them unchanged, and y is then negated into service axes.
  const double f = (unit.SAD > 0 ? unit.SAD : unit.OKr) / 1000.0;
  const TVemraList& list = B.Blocks->KolBloku_p();
  for (int32_t i = 0; i < list.Count(); ++i) {
    const TBlok* b = list.ItemAs<TBlok>(i);
    // A missing list item stops the whole block list with an error; each block carries one weight.
    if (!b) throw EVemraError("Block " + std::to_string(i) + " of beam " + std::to_string(B.Cislo) + " is missing");
    zd::TBlock_ block;
    block.set_block_type(b->Negativ ? zd::BLOCK_TYPE_APERTURE : zd::BLOCK_TYPE_SHIELDING);
    for (const TPointR& p : b->Hranice) {
      block.add_block_points(p.X * f);
      block.add_block_points(Neg(p.Y * f));
    }
    block.add_wb(b->VahovyFaktor);
    out.push_back(std::move(block));
  }
  return out;
}

}  // namespace dose_service
