/*
 * Reads, writes and copies dose-volume histogram records, and finds histograms in a list by ID.
 * Load reads the fields in exactly the order Save writes them, so the two must change together.
 * Voxels is neither written nor read, but Copy carries it. Dx interpolates on the cumulative
 * histogram, and HI combines three Dx values. Every lookup in the list compares IDs ignoring ASCII
 * case and acts on the first match only.
 */
#include "plan/histograms.h"

#include "core/text_compare.h"

// --- THistogram -----------------------------------------------------------------------------

THistogram::THistogram(const QString& IDStr, double Obj) : NazevStr(IDStr), ObjemStr(Obj) {}

std::unique_ptr<THistogram> THistogram::Load(TStreamReader& F) {
  auto h = std::make_unique<THistogram>();
  h->LoadBase(F);
  F.readString(h->NazevStr);
  F.readArray(h->Integralni);
  F.readArray(h->Diferencialni);
  F.read(h->Dmin);
  F.read(h->Dmax);
  F.read(h->Dstr);
  F.read(h->ObjemStr);
  F.read(h->Nstr);
  // Save writes 0 here; the value is read and dropped so the stream stays aligned with Save.
  F.get<int32_t>();  // end marker, value ignored
  return h;
}

void THistogram::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.writeString(NazevStr);
  F.writeArray(Integralni);
  F.writeArray(Diferencialni);
  F.write(Dmin);
  F.write(Dmax);
  F.write(Dstr);
  F.write(ObjemStr);
  F.write(Nstr);
  F.write<int32_t>(0);
}

// Built through the create constructor, so only the fields set below carry over.
std::unique_ptr<THistogram> THistogram::Copy() const {
  auto c = std::make_unique<THistogram>(NazevStr, ObjemStr);
  c->Integralni = Integralni;
  c->Diferencialni = Diferencialni;
  c->Voxels = Voxels;
  c->Dmin = Dmin;
  c->Dmax = Dmax;
  c->Dstr = Dstr;
  c->Nstr = Nstr;
  return c;
}

double THistogram::Dx(double Vx) const {
  const std::vector<double>& I = Integralni;
  if (I.empty()) return -1;
  const double v = Vx * I[0];
  // Looks for the first 1 % step whose cumulative volume falls from at least v to below it; v is
  // Vx times the entry at 0 % dose.
  for (size_t i = 0; i + 1 < I.size(); ++i) {
    if (I[i] >= v && v > I[i + 1]) {
      // Example: I = [100, 80, 40] and Vx = 0.5 give v = 50. Step i = 1 matches, with a fraction
      // of (50 - 80) / (40 - 80) = 0.75, so the result is 0.0175 × Dmax.
      return ((v - I[i]) / (I[i + 1] - I[i]) * 0.01 + double(i) * 0.01) * Dmax;
    }
  }
  // Reached when no step brackets v, for example when Vx is above 1.
  return -1;
}

double THistogram::HI() const {
  // A -1 from any of the three Dx calls goes into the ratio unchanged.
  const double d2 = Dx(0.02);
  const double d98 = Dx(0.98);
  const double d50 = Dx(0.5);
  return (d2 - d98) / d50;
}

// --- TKolekceHistogramu ---------------------------------------------------------------------

std::unique_ptr<TKolekceHistogramu> TKolekceHistogramu::Load(TStreamReader& F) {
  auto k = std::make_unique<TKolekceHistogramu>();
  k->LoadItems(ClassRefOf<THistogram>(), F);
  return k;
}

std::unique_ptr<TKolekceHistogramu> TKolekceHistogramu::Copy() const {
  auto c = std::make_unique<TKolekceHistogramu>();
  c->CollNum1 = CollNum1;
  c->CollNum2 = CollNum2;
  c->CollNum3 = CollNum3;
  for (int32_t i = 0; i < Count(); ++i) {
    const THistogram* h = Histogram(i);
    // If this throws, the partial copy c is freed by its unique_ptr.
    if (!h) throw EVemraError("The histogram list holds an item that is not a histogram");
    c->Add(h->Copy());
  }
  return c;
}

THistogram* TKolekceHistogramu::GetHistogram(const QString& IDstr) const {
  for (int32_t i = 0; i < Count(); ++i) {
    THistogram* h = Histogram(i);
    if (h && SameTextIgnoringAsciiCase(h->NazevStr, IDstr)) return h;
  }
  return nullptr;
}

void TKolekceHistogramu::DelHistogram(const QString& IDstr) {
  for (int32_t i = 0; i < Count(); ++i) {
    const THistogram* h = Histogram(i);
    if (h && SameTextIgnoringAsciiCase(h->NazevStr, IDstr)) {
      // Only the first match goes; later histograms with the same ID stay.
      DeleteItem(i);
      return;
    }
  }
}

void TKolekceHistogramu::RenameIDStr(const QString& OldID, const QString& NewID) {
  // NewID is not checked against the other IDs. If a duplicate is created, the later histogram is
  // hidden from every lookup.
  if (THistogram* h = GetHistogram(OldID)) h->NazevStr = NewID;
}
