/*
 * Reads, writes and evaluates the MCKC coefficient tables and derives one beam's scattering table
 * from them. T_ICF_CorrectionTable keeps one row per beam quality in each of four angle tables.
 * GetKoef interpolates a single column across the qualities, and both GetTab and
 * TTabulkaProMCKC::Vypocet build on it. Vypocet then runs the Klein-Nishina sums twice: first at
 * the energy matching the beam's attenuation, then at the once-scattered mean energy.
 * ReadCorrectionTableFile inflates the department file under a size cap and hands the bytes to
 * Load.
 */
#include "beammodel/correction_tables.h"

#include "beammodel/record_stream.h"
#include "core/error_output.h"
#include "core/numeric.h"
#include "core/station_info.h"
#include "geometry/tabulated_functions.h"
#include "machines/zlib_data.h"

#include <QFileInfo>

#include <cmath>
#include <numbers>

using namespace beammodel_stream;

const TFunkceR WaterMassAttenuationTable = {
    {0.2, 0.137},   {0.4, 0.106},   {0.5, 0.09687}, {0.6, 0.08956}, {0.8, 0.07865},  {1.0, 0.07072},
    {1.25, 0.06323}, {1.5, 0.05754}, {2.0, 0.04942}, {3.0, 0.03969}, {4.0, 0.03403},  {5.0, 0.03031},
    {6.0, 0.0277},  {8.0, 0.02429}, {10.0, 0.02219}, {15.0, 0.01941}};

namespace {

// The file holds a few tables of a few hundred angles: far below this.
constexpr size_t kMaxCorrectionFileBytes = size_t(16) * 1024 * 1024;

// Load accepts a file only when it declares exactly this many qualities; any other count leaves
// every table empty.
constexpr int32_t kQualityCount = 5;
constexpr TypeAdETARCoef kTables[] = {_Blk, _batt, _Alk, _aatt};

// Column counts of a table that AddDataToTable creates: 180 degrees for _Blk and _batt, 105 for
// _Alk and _aatt.
int32_t DefaultColumns(TypeAdETARCoef TDat) { return TDat == _Blk || TDat == _batt ? 180 : 105; }

// The width of a table is taken from its first row; Save checks that the other rows agree.
size_t ColumnCount(const D2DoubleArr& t) { return t.empty() ? 0 : t.front().size(); }

// The angle loops take sine and cosine of the angle rounded to single precision.
double RadiansOfDegree(int i) { return double(float(i * std::numbers::pi / 180.0)); }

}  // namespace

// --- T_ICF_CorrectionTable -------------------------------------------------------------------

const D2DoubleArr& T_ICF_CorrectionTable::Table(TypeAdETARCoef TDat) const {
  // One switch serves both overloads; an enum value outside the four tables reaches the throw
  // below.
  switch (TDat) {
    case _Blk: return Blk;
    case _batt: return batt;
    case _Alk: return Alk;
    case _aatt: return aatt;
  }
  throw EVemraError("Unknown coefficient table");
}

D2DoubleArr& T_ICF_CorrectionTable::Table(TypeAdETARCoef TDat) {
  // The non-const overload can only be reached through a non-const object, so removing const from
  // the shared lookup's result is well defined.
  return const_cast<D2DoubleArr&>(std::as_const(*this).Table(TDat));
}

std::unique_ptr<T_ICF_CorrectionTable> T_ICF_CorrectionTable::Load(TStreamReader& F) {
  auto t = std::make_unique<T_ICF_CorrectionTable>();
  const int32_t n = NeedValue<int32_t>(F);
  if (n != kQualityCount) return t;  // another layout: no table, nothing more is read
  t->TPR_Values.resize(size_t(n));
  for (double& v : t->TPR_Values) Need(F, v);
  for (TypeAdETARCoef k : kTables) {
    const int32_t m = NeedValue<int32_t>(F);
    // A count below 1 marks an absent table, which matches the 0 that Save writes for an empty
    // one.
    if (m < 1) continue;
    // The element count is passed with the element size, so the announced rows are weighed against
    // the stream before they are allocated.
    F.checkedCount(int64_t(n) * m, sizeof(double));
    D2DoubleArr& table = t->Table(k);
    table.assign(size_t(n), std::vector<double>(size_t(m)));
    for (auto& row : table) {
      if (!F.readRaw(row.data(), row.size() * sizeof(double))) ThrowCut();
    }
  }
  return t;
}

void T_ICF_CorrectionTable::Save(TStreamWriter& F) const {
  F.write<int32_t>(int32_t(TPR_Values.size()));
  for (double v : TPR_Values) F.write(v);
  for (TypeAdETARCoef k : kTables) {
    const D2DoubleArr& table = Table(k);
    const size_t m = ColumnCount(table);
    // These checks run before this table's column count is written, so Load, which reads one row
    // per quality, finds rows of the announced width.
    if (!table.empty() && table.size() != TPR_Values.size()) {
      throw EVemraError("A correction table needs one row per quality");
    }
    for (const auto& row : table) {
      if (row.size() != m) throw EVemraError("The rows of a correction table differ in length");
    }
    F.write<int32_t>(int32_t(m));
    if (m == 0) continue;
    for (const auto& row : table) F.writeRaw(row.data(), m * sizeof(double));
  }
  F.write<int32_t>(0);
}

void T_ICF_CorrectionTable::AddDataToTable(double TPR20_10, const TFunkceR& Data, TypeAdETARCoef TDat) {
  if (TPR_Values.empty() || Data.empty()) return;
  size_t row = 0;
  while (row < TPR_Values.size() && !(std::fabs(TPR_Values[row] - TPR20_10) <= 0.0001)) ++row;
  // When no quality lies within 0.0001 of TPR20_10, nothing changes, and an absent table is not
  // created either.
  if (row == TPR_Values.size()) return;
  D2DoubleArr& table = Table(TDat);
  if (table.empty()) table.assign(TPR_Values.size(), std::vector<double>(size_t(DefaultColumns(TDat)), 0.0));
  const int high = int(Data.size()) - 1;
  std::vector<double>& r = table[row];
  // Column j takes Data at j + 1 degrees, so a new _Alk table holds the values at 1..105 degrees
  // in columns 0..104. A table loaded from file keeps its own width.
  for (size_t j = 0; j < r.size(); ++j) r[j] = InterpolateFunkceR(Data, high, double(j + 1));
}

double T_ICF_CorrectionTable::GetKoef(double TPR20_10, double Uhel, TypeAdETARCoef TDat) const {
  const D2DoubleArr& table = Table(TDat);
  if (table.empty() || TPR_Values.empty() || table.size() != TPR_Values.size()) return -1;
  // Angle to column: Uhel 0 gives c = -1, which is clamped to column 0, as Uhel 1 also gives; Uhel
  // 30 reads column 29.
  const int32_t c = Round(Uhel) - 1;
  const size_t j = c > 0 ? size_t(c) : 0;
  // Each quality contributes one point, (TPR, value in column j), so the result is an
  // interpolation across qualities at that angle; a row too short for j gives -1.
  TFunkceR f(TPR_Values.size());
  for (size_t k = 0; k < TPR_Values.size(); ++k) {
    if (j >= table[k].size()) return -1;
    f[k] = {TPR_Values[k], table[k][j]};
  }
  return InterpolateFunkceR(f, int(f.size()) - 1, TPR20_10);
}

D2DoubleArr T_ICF_CorrectionTable::GetTab(double TPR20_10) const {
  D2DoubleArr result;
  if (TPR_Values.empty()) return result;
  for (TypeAdETARCoef k : kTables) {
    const D2DoubleArr& table = Table(k);
    // An absent table has no columns, so its row stays empty. Otherwise entry j is GetKoef at j +
    // 1 degrees, which is column j interpolated at TPR20_10.
    std::vector<double> row(ColumnCount(table));
    for (size_t j = 0; j < row.size(); ++j) row[j] = GetKoef(TPR20_10, double(j + 1), k);
    result.push_back(std::move(row));
  }
  return result;
}

bool T_ICF_CorrectionTable::TabulkaKompletni() const {
  return !TPR_Values.empty() && !Blk.empty() && !batt.empty() && !Alk.empty() && !aatt.empty();
}

// --- TTabulkaProMCKC -------------------------------------------------------------------------

std::unique_ptr<TTabulkaProMCKC> TTabulkaProMCKC::Load(TStreamReader& F) {
  auto t = std::make_unique<TTabulkaProMCKC>();
  t->LoadBase(F);
  // The fields follow the base record in the order Save writes them; the trailing word is read and
  // discarded.
  for (std::vector<double>* a : {&t->A_, &t->B_, &t->aa, &t->bb}) {
    if (!F.readArray(*a)) ThrowCut();
  }
  Need(F, t->Sgm);
  Need(F, t->Mi2);
  Need(F, t->Rm_el);
  NeedValue<int32_t>(F);  // end word
  return t;
}

void TTabulkaProMCKC::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.writeArray(A_);
  F.writeArray(B_);
  F.writeArray(aa);
  F.writeArray(bb);
  F.write(Sgm);
  F.write(Mi2);
  F.write(Rm_el);
  F.write<int32_t>(0);
}

std::unique_ptr<TTabulkaProMCKC> TTabulkaProMCKC::Copy() const {
  // A failure while copying the arrays is reported in one line and yields nullptr.
  try {
    auto t = std::make_unique<TTabulkaProMCKC>();
    t->A_ = A_;
    t->B_ = B_;
    t->aa = aa;
    t->bb = bb;
    t->Rm_el = Rm_el;
    t->Sgm = Sgm;
    t->Mi2 = Mi2;
    return t;
  } catch (const std::exception& e) {
    ReportClassError("TTabulkaProMCKC", "Copy", e.what());
    return nullptr;
  }
}

namespace {

// Klein-Nishina differential cross-section and scattered energy over 0..180 degrees for primary
// energy E (MeV); accumulates the weights W and the energy-weighted weights S.
struct ScatterSums {
  double W = 0;
  double S = 0;
};

// The 181 one-degree steps require B and bb, when given, to hold 181 entries. k is the ratio of
// scattered to primary energy. Each term is weighted by sin(th), so S / W is the mean scattered
// energy over the sphere.
ScatterSums ScatterOver180(double E, std::vector<double>* B, std::vector<double>* bb) {
  const double a = E / 0.512;
  ScatterSums s;
  for (int i = 0; i <= 180; ++i) {
    const double th = RadiansOfDegree(i);
    const double sn = std::sin(th);
    const double k = 1.0 / (1.0 + a * (1.0 - std::cos(th)));
    const double b = 0.039703 * k * k * (k + 1.0 / k - sn * sn);
    const double Ei = k * E;
    if (B) (*B)[size_t(i)] = b;
    // 15 is the last index of the 16-pair attenuation table.
    if (bb) (*bb)[size_t(i)] = InterpolateFunkceR(WaterMassAttenuationTable, 15, Ei);
    s.W += b * sn;
    s.S += Ei * b * sn;
  }
  return s;
}

}  // namespace

bool TTabulkaProMCKC::Vypocet(double TPR20_10, double Mi, const T_ICF_CorrectionTable& Tabulka) {
  try {
    if (Tabulka.Alk.empty()) throw EVemraError("The correction table holds no _Alk coefficients");
    const size_t m = ColumnCount(Tabulka.Alk);
    // GetKoef reads column m - 1 of _aatt for the last angle.
    if (ColumnCount(Tabulka.aatt) < m) throw EVemraError("The correction table holds fewer _aatt than _Alk angles");
    // A_ and aa are indexed by whole degrees 0..m, one entry more than the table has columns,
    // because angles 0 and 1 both read column 0. B_ and bb cover 0..180.
    A_.assign(m + 1, 0.0);
    aa.assign(m + 1, 0.0);
    B_.assign(181, 0.0);
    bb.assign(181, 0.0);

    // kBest is the angle at which A_ times sin(angle) is largest; it stays 0 when no product is
    // positive.
    size_t kBest = 0;
    double best = 0;
    for (size_t i = 0; i <= m; ++i) {
      aa[i] = Tabulka.GetKoef(TPR20_10, double(i), _aatt);
      A_[i] = Tabulka.GetKoef(TPR20_10, double(i), _Alk);
      const double v = A_[i] * std::sin(RadiansOfDegree(int(i)));
      if (v > best) {
        best = v;
        kBest = i;
      }
    }
    // -10 ln(0.001) is about 69.08, so an aa of 0.05 at that angle gives an Rm_el of about 1381.6;
    // a zero aa makes it infinite and fails the call.
    Rm_el = -10.0 * std::log(0.001) / aa[kBest];
    if (!std::isfinite(Rm_el)) throw EVemraError("The _aatt coefficient of the largest _Alk term is zero");

    // Mi is per mm while the table is per cm, hence 10·Mi. E0 is read back from the table at that
    // attenuation and seeds the first pass, which also fills B_ and bb.
    const double E0 = INVRFLINP(WaterMassAttenuationTable, 15, 10.0 * Mi);
    const ScatterSums once = ScatterOver180(E0, &B_, &bb);
    const double E1 = once.S / once.W;
    const double a = E1 / 0.512;
    const double l = std::log(1.0 + 2.0 * a);
    // Sgm is the closed-form total cross-section at the once-scattered mean energy E1, using the
    // same constant as the differential term.
    Sgm = 0.039703 * ((1.0 + a) / (a * a) * (2.0 * (1.0 + a) / (1.0 + 2.0 * a) - l / a) + l / (2.0 * a) -
                      (1.0 + 3.0 * a) / ((1.0 + 2.0 * a) * (1.0 + 2.0 * a)));
    // A second pass starting from E1 gives the mean energy after two scatterings, and the
    // attenuation at that energy becomes Mi2.
    const ScatterSums twice = ScatterOver180(E1, nullptr, nullptr);
    const double E2 = twice.S / twice.W;
    Mi2 = InterpolateFunkceR(WaterMassAttenuationTable, 15, E2);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// --- The correction-table file ---------------------------------------------------------------

QString CorrectionTableFileName() {
  // VemrAInfo must be set before the file name can be built.
  if (!VemrAInfo) throw EVemraError("The station information is not set up");
  return VemrAInfo->VemraDir_p() + "/Ozar/MCK_Table.vmr";
}

std::unique_ptr<T_ICF_CorrectionTable> ReadCorrectionTableFile() {
  const QString fileName = CorrectionTableFileName();
  if (!QFileInfo(fileName).isFile()) throw EVemraError("File \"..\\Ozar\\MCK_Table.vmr\" does not exist.");
  // The inflated content is capped at kMaxCorrectionFileBytes before it is parsed.
  const QByteArray bytes = ZlibInflate(ReadWholeFile(fileName), kMaxCorrectionFileBytes);
  TStreamReader F(bytes);
  return T_ICF_CorrectionTable::Load(F);
}
