// Building the electron model from the measured data of its energy: calibration, output factors
// by field radius or by applicator, the central-axis dose table with the practical range and
// R50, the pencil-beam profiles with their half-value widths; and the two edits of the
// applicator factor table.

#include "beammodel/electron_model.h"

#include "core/accessories.h"
#include "core/clock.h"
#include "core/error_output.h"
#include "core/numeric.h"
#include "core/text_compare.h"
#include "core/text_scanner.h"
#include "geometry/tabulated_functions.h"
#include "machines/treatment_unit.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr int kPencilBeamReach = 50;   // pencil-beam profiles run 0..50 mm
constexpr int32_t kDeepestDepth = 550; // no model tabulates deeper than this, mm
constexpr int32_t kLargestRadius = 1000;

bool FiniteCurve(const TFunkceR& c) {
  return std::all_of(c.begin(), c.end(), [](const THFunkceR& p) { return std::isfinite(p.x) && std::isfinite(p.f); });
}

// Every number the build reads from the data set is a real number.
bool MeasuredDataAreFinite(const TDozimetrickaData& dd) {
  if (!FiniteCurve(dd.OFT_E)) return false;
  for (const TOFElApl& a : dd.OFApl) {
    if (!std::isfinite(a.OutFact)) return false;
  }
  for (int32_t i = 0; i < dd.KolHD.Count(); ++i) {
    const auto* c = dynamic_cast<const THD*>(dd.KolHD.Item(i));
    if (c && (!std::isfinite(c->VelikostPole) || !FiniteCurve(c->KrivkaHD))) return false;
  }
  for (int32_t i = 0; i < dd.KolPrf.Count(); ++i) {
    const auto* p = dynamic_cast<const TProfilPole*>(dd.KolPrf.Item(i));
    if (p && (!std::isfinite(p->RozmeryPole.X) || !std::isfinite(p->RozmeryPole.Y) || !FiniteCurve(p->Krivka))) {
      return false;
    }
  }
  return true;
}

std::unique_ptr<TZaznamKonfSvazku> BuildRecord(const char* function) {
  auto z = std::make_unique<TZaznamKonfSvazku>();
  z->Funkce = QString::fromLatin1(function);
  z->Svzk = QStringLiteral("Open field");
  z->PocetIt = 0;
  z->MaxGama = -1;
  z->Vyhovuje = true;
  return z;
}

[[noreturn]] void InvalidDepthDose() { throw EVemraError("Invalidate depth dose curve !"); }

// The practical range of one depth dose: the straight line through its last points at or
// above 70 % and 30 % before the dose falls below those levels, taken down to dose 0.
int32_t PracticalRange(const TFunkceR& c) {
  size_t i70 = 0, i30 = 0;
  for (size_t k = 1; k < c.size(); ++k) {
    if (c[k - 1].f >= 0.7 && c[k].f < 0.7) i70 = k - 1;
    if (c[k - 1].f >= 0.3 && c[k].f < 0.3) i30 = k - 1;
  }
  if (i70 == 0 || i30 == 0) InvalidDepthDose();
  const THFunkceR& p70 = c[i70];
  const THFunkceR& p30 = c[i30];
  // One point for both levels (a fall from above 70 % to below 30 % in one step) gives no line.
  if (p70.f == p30.f) InvalidDepthDose();
  const double rp = p30.x - p30.f * (p70.x - p30.x) / (p70.f - p30.f);
  if (!std::isfinite(rp) || std::fabs(rp) > kDeepestDepth) InvalidDepthDose();
  return Round(rp);
}

[[noreturn]] void MissingProfile(int32_t h) {
  throw EVemraError("Missing electron profile (h=" + std::to_string(h) + ") !");
}

}  // namespace

bool TModelZareniE::VytvoreniModeluSvazku(std::unique_ptr<TVemraObject>& DD) {
  bool tookData = false;
  try {
    auto* dd = dynamic_cast<TDozimetrickaData*>(DD.get());
    if (!dd) throw EVemraError("Incompatible data (DD) !");
    if (!MeasuredDataAreFinite(*dd)) throw EVemraError("The measured data hold a value that is not a number");
    DozimData.reset(dd);  // a data set held before goes
    DD.release();
    tookData = true;
    BuildOrThrow(*dd);
    setLastBuildFailed(false);
    return true;
  } catch (const std::exception& e) {
    if (tookData) setLastBuildFailed(true);
    ReportClassError("TModelZareniE", "VytvoreniModeluSvazku", e.what());
    return false;
  }
}

void TModelZareniE::BuildOrThrow(TDozimetrickaData& dd) {
  PenBeamPrf.clear();
  WPenBeamPrf.clear();
  TFRD.clear();
  OutputFac.clear();
  OutFactApl.clear();
  AbsDavka.reset();

  if (!dd.AbsD) throw EVemraError("Missing dose data !");
  AbsDavka = dd.AbsD->Copy();

  if (!dd.OFT_E.empty()) {
    if (dd.OFT_E.size() < 4) throw EVemraError("Too few values for the function \"Output factors\" !");
    // By the radius of the circle with the area of the equivalent square.
    const double rootPi = std::sqrt(3.14159265358979323846);
    for (const THFunkceR& p : dd.OFT_E) OutputFac.push_back({double(Round(p.x / rootPi)), p.f});
  } else {
    if (dd.OFApl.empty()) throw EVemraError("Missing table of \"Output factors\" !");
    ApplicatorFactors(dd.OFApl);
  }

  if (!CalculationOfTFR(dd.KolHD)) throw EVemraError("Error in calculation TPR table ! ");
  ZaznamKonfSvazku.Add(BuildRecord("TPR"));
  if (!CalculationOfPenBeamPrf(&dd.KolPrf)) throw EVemraError("Error in calculation pencil beam profiles ! ");
  ZaznamKonfSvazku.Add(BuildRecord("Pencil beam profiles"));
  Vytvoren = DateTimeToOle(vemra_clock::Now());
}

void TModelZareniE::ApplicatorFactors(const TArrOFElApl& OFApl) {
  for (const TOFElApl& entry : OFApl) {
    OutFactApl.push_back({entry.Kod, entry.OutFact});
    TElAplikator* applicator = nullptr;
    for (int32_t i = 0; Owner && i < Owner->Kliny_Aplikatory.Count() && !applicator; ++i) {
      auto* a = dynamic_cast<TElAplikator*>(Owner->Kliny_Aplikatory.Item(i));
      if (a && SameTextIgnoringCase(a->NazevApl, entry.Kod)) applicator = a;
    }
    if (!applicator) throw EVemraError("Missing electron aplicator. !");
    applicator->Hm = entry.Hm;
    ScanSetText(entry.RozPole);
    double a = 0, b = 0;
    if (!ScanNextDouble(a) || !std::isfinite(a)) throw EVemraError("Bad value of field size of electron apl. !");
    if (applicator->TvarApl == 2) {
      b = a;  // round: one diameter
    } else if (!ScanNextDouble(b) || !std::isfinite(b)) {
      throw EVemraError("Bad value of field size of electron apl. !");
    }
    applicator->EPole = {10 * a, 10 * b};
  }
}

double TModelZareniE::GetR50() const {
  try {
    if (!DozimData || !Owner) return -1;
    const TElAplikator* a = Owner->GetElAplikator10x10();
    if (!a) return -1;
    const int32_t s = Round(2 * a->EPole.X * a->EPole.Y / (a->EPole.X + a->EPole.Y));
    const std::unique_ptr<THD> c = DozimData->KolHD.Get_CurveHD(s, QString());
    if (!c) return -1;
    const double d50 = c->Get_D50();
    // A curve that never falls to half beyond its maximum has no R50.
    return d50 < 0 || d50 == NotFoundValue || !std::isfinite(d50) ? -1 : d50;
  } catch (const std::exception&) {
    return -1;  // an applicator of no effective field
  }
}

bool TModelZareniE::CalculationOfTFR(const TKolekceKrvHD& KHD) {
  try {
    const int32_t SSD = KHD.SSD;
    VirSSD = SSD + KVirtOK;
    H50 = GetR50();
    if (H50 < 0) throw EVemraError("Missing field 10x10 cm or aplicator 10x10 !");
    Rextr = 0;
    const std::vector<THD*> curves = KHD.Get_KolHD(QString());
    // No curve to sort (a size no integer holds gives none) leaves nothing to build the table from.
    if (curves.empty()) InvalidDepthDose();
    Href = KHD.Get_Dmax();
    for (const THD* c : curves) Rextr = std::max(Rextr, double(PracticalRange(c->KrivkaHD)));
    MaxH = Round(1.2 * Rextr);
    if (MaxH > kDeepestDepth) InvalidDepthDose();
    const auto* last = dynamic_cast<const THD*>(KHD.Item(KHD.Count() - 1));
    if (!last || SSD <= 0) InvalidDepthDose();
    const double radius = last->VelikostPole * 0.564 * (SSD + MaxH) / SSD;
    if (!(radius >= 0 && radius <= kLargestRadius)) InvalidDepthDose();
    Rmax = Round(radius);

    const size_t columns = size_t(Round(Rmax * 0.1)) + 1;
    TFRD.assign(size_t(MaxH) + 1, std::vector<double>(columns));
    TFunkceR table(curves.size());
    const double norm = double(SSD) + Href;
    for (int32_t k = 0; k <= MaxH; ++k) {
      for (size_t i = 0; i < curves.size(); ++i) {
        const TFunkceR& c = curves[i]->KrivkaHD;
        const double f = InterpolateFunkceR(c, int(c.size()) - 1, k);
        table[i] = {0.564 * curves[i]->VelikostPole, f < 0 ? 0 : f};
      }
      const double back = double(SSD + k) / norm;
      for (size_t m = 0; m < columns; ++m) {
        // The radius at depth k taken back to the surface.
        const double r = double(10 * int64_t(m) * SSD) / (SSD + k);
        TFRD[size_t(k)][m] = back * back * InterpolateFunkceR(table, int(table.size()) - 1, r);
      }
    }
    WPenBeamPrf.assign(size_t(MaxH) + 1, 0.0);
    PenBeamPrf.assign(size_t(MaxH) + 1, std::vector<double>(kPencilBeamReach + 1, 0.0));
    Dx = TFRD[0].back();
    return true;
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TModelZareniE, function: CalculationOfTFR; ") + e.what());
    return false;
  }
}

void TModelZareniE::PencilBeamRowOfDepth(int32_t h, const TKolekceProfiluPoli& KP, TPointR FS) {
  if (h < 0 || h > MaxH || size_t(h) >= PenBeamPrf.size()) MissingProfile(h);
  const std::unique_ptr<TProfilPole> prf = KP.GetElProfilPole(FS, h);
  if (!prf) MissingProfile(h);
  const TFunkceR& K = prf->Krivka;
  // The penumbra at the negative edge: the points up to the first one at x >= 0.
  size_t first = 0;
  while (first < K.size() && K[first].x < 0) ++first;
  if (first == 0 || first == K.size()) MissingProfile(h);
  const size_t L = first - 1;
  TFunkceR G(L + 1);
  for (size_t j = 0; j <= L; ++j) {
    const double dx = std::fabs(K[j + 1].x - K[j].x);
    if (dx == 0) MissingProfile(h);
    G[j] = {double(Round((K[j].x + K[j + 1].x) / 2)), std::max(0.0, std::fabs(K[j + 1].f - K[j].f) / dx)};
  }
  const THFunkceR peak = MaximumOfCurve(G);
  if (!(peak.f > 0)) MissingProfile(h);
  for (THFunkceR& g : G) g = {g.x - peak.x, g.f / peak.f};
  size_t c = 0;
  while (c + 1 < G.size() && G[c + 1].x <= 0) ++c;
  const TFunkceR A(G.begin(), G.begin() + std::ptrdiff_t(c));
  const TFunkceR B(G.begin() + std::ptrdiff_t(c) + 1, G.end());
  if (A.empty() || B.empty()) MissingProfile(h);

  // The symmetric profile S, as far as the row needs it.
  const int32_t n = Round(std::fabs(G[0].x) + 1);
  const int32_t last = std::min(n - 1, kPencilBeamReach);
  std::vector<double>& row = PenBeamPrf[size_t(h)];
  row[0] = 1;
  for (int32_t j = 1; j <= last; ++j) {
    row[size_t(j)] = (InterpolateFunkceR(A, int(A.size()) - 1, -j) + InterpolateFunkceR(B, int(B.size()) - 1, j)) / 2;
  }
  // Beyond S a straight line down to 0 at 50 mm.
  const double t = row[size_t(last)];
  for (int32_t e = last + 1; e <= kPencilBeamReach; ++e) row[size_t(e)] = t * (kPencilBeamReach - e) / (kPencilBeamReach - last);
}

bool TModelZareniE::CalculationOfPenBeamPrf(const TKolekceProfiluPoli* KP) {
  try {
    if (!KP) throw EVemraError("No electron profiles !");
    const std::vector<double> depths = KP->GetDepthsOfElProfiles();
    if (depths.size() < 3) throw EVemraError("Too little profiles !");
    const TPointR FS = KP->GetFieldSizeOfElProfiles();
    std::vector<int32_t> measured;
    for (double d : depths) {
      const int32_t h = Round(d);
      PencilBeamRowOfDepth(h, *KP, FS);
      measured.push_back(h);
    }
    // Every depth from the measured ones, interpolated and extrapolated, limited to 0..1.
    TFunkceR column(measured.size());
    for (int e = 0; e <= kPencilBeamReach; ++e) {
      for (size_t i = 0; i < measured.size(); ++i) column[i] = {double(measured[i]), PenBeamPrf[size_t(measured[i])][size_t(e)]};
      for (int32_t h = 0; h <= MaxH; ++h) {
        const double v = InterpolateFunkceR(column, int(column.size()) - 1, h);
        PenBeamPrf[size_t(h)][size_t(e)] = std::clamp(v, 0.0, 1.0);
      }
    }
    TFunkceR row(kPencilBeamReach + 1);
    for (int32_t h = 0; h <= MaxH; ++h) {
      const std::vector<double>& p = PenBeamPrf[size_t(h)];
      for (int e = 0; e <= kPencilBeamReach; ++e) row[size_t(e)] = {double(e), p[size_t(e)]};
      const double w = INVRFLINP(row, kPencilBeamReach, 0.5);
      // A row of one value never crosses 0.5: it is all field or no field.
      if (std::all_of(p.begin(), p.end(), [&](double v) { return v == p[0]; })) {
        WPenBeamPrf[size_t(h)] = p[0] >= 0.5 ? kPencilBeamReach : 0;
      } else {
        WPenBeamPrf[size_t(h)] = Round(w);
      }
    }
    return true;
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TModelZareniE, function: CalculationOfPenBeamPrf; ") + e.what());
    return false;
  }
}

void TModelZareniE::DelOF_Apl(const QString& KodApl) {
  try {
    auto it = std::find_if(OutFactApl.begin(), OutFactApl.end(), [&](const TOutFacApl& a) { return SameTextIgnoringCase(a.Kod, KodApl); });
    if (it != OutFactApl.end()) OutFactApl.erase(it);
  } catch (const std::exception& e) {
    ReportError("Class", "TModelZareniE", "method", "DelOF_Apl", e.what());
  }
}

void TModelZareniE::RenameApl(const QString& OldCode, const QString& NewCode) {
  auto it = std::find_if(OutFactApl.begin(), OutFactApl.end(), [&](const TOutFacApl& a) { return SameTextIgnoringCase(a.Kod, OldCode); });
  if (it != OutFactApl.end()) it->Kod = NewCode;
}
