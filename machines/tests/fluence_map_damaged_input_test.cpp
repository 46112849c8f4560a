// Bad input that the fluence maps, the segment sequences, the collection file and the unit loader
// must survive: ragged maps, oversized stored maps, arrays out of step with the segment count, a
// zlib bomb, and readers replaced while units load.
// CTest label: fluence-maps
#include "core/error_output.h"
#include "machines/fluence_map.h"
#include "machines/machine_collection.h"
#include "machines/segment_sequence.h"
#include "machines/tests/machines_test_globals.h"
#include "machines/tests/machines_test_util.h"
#include "machines/unit_beam_model.h"
#include "machines/zlib_data.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// --- Ragged maps ---------------------------------------------------------------------------

// An 11 x 11 map of 1 mm cells over (0..10, 0..10), cell [i][j] holding 100 i + j, then spoiled.
TFluencniMapa Ragged(const std::function<void(D2DoubleArr&)>& spoil) {
  TFluencniMapa m(TRozmeryPole{0, 10, 10, 0}, 1);
  for (size_t i = 0; i < m.Mapa.size(); ++i) {
    for (size_t j = 0; j < m.Mapa[i].size(); ++j) m.Mapa[i][j] = double(100 * i + j);
  }
  spoil(m.Mapa);
  return m;
}

TEST(FluenceMapDamagedInputRows, EveryRoutineThatReachesARaggedRowRefusesItAndChangesNothing) {
  struct Spoil {
    const char* name;
    std::function<void(D2DoubleArr&)> apply;
  };
  const Spoil spoils[] = {
      {"row 5 short", [](D2DoubleArr& M) { M[5].resize(3); }},
      {"row 5 long", [](D2DoubleArr& M) { M[5].resize(20, 7.0); }},
      {"top row short", [](D2DoubleArr& M) { M.back().resize(2); }},
  };
  struct Routine {
    const char* name;
    std::function<void(TFluencniMapa&)> call;
    bool readsOnlyRow5;  // reaches only row 5 (and the corners), not the top row
  };
  // Points on row 5 (centre y 5.5) in its far half, where a short row 5 has no cells.
  const Routine routines[] = {
      {"Hlazeni", [](TFluencniMapa& m) { m.Hlazeni(1); }, false},
      {"UlozHodnotu over a rectangle", [](TFluencniMapa& m) { m.UlozHodnotu(TRectR{0, 10, 10, 0}, 5); }, false},
      {"ModifikaceFluencniMapy over a rectangle",
       [](TFluencniMapa& m) { m.ModifikaceFluencniMapy(TRectR{0, 10, 10, 0}, 5); }, false},
      {"NactiPrumerHodnot", [](TFluencniMapa& m) { m.NactiPrumerHodnot(TRectR{0, 10, 10, 0}); }, false},
      {"NactiHodnotu at a point", [](TFluencniMapa& m) { m.NactiHodnotu(TPointR{9.2, 5.5}, 0); }, false},
      {"NactiHodnotu of a cell", [](TFluencniMapa& m) { m.NactiHodnotu(5, 9); }, true},
      {"BeamLetValue at a point", [](TFluencniMapa& m) { m.BeamLetValue(TPointR{9.5, 5.5}); }, true},
      {"BeamLetValue at coordinates", [](TFluencniMapa& m) { m.BeamLetValue(9.5, 5.5); }, true},
      {"UlozHodnotu of a cell", [](TFluencniMapa& m) { m.UlozHodnotu(5, 9, -1); }, true},
      {"UlozHodnotu at a point", [](TFluencniMapa& m) { m.UlozHodnotu(TPointR{9.5, 5.5}, -1); }, true},
  };
  for (const Spoil& s : spoils) {
    for (const Routine& r : routines) {
      if (r.readsOnlyRow5 && std::string(s.name) == "top row short") continue;
      SCOPED_TRACE(std::string(r.name) + ", " + s.name);
      TFluencniMapa m = Ragged(s.apply);
      const D2DoubleArr before = m.Mapa;
      EXPECT_THROW(r.call(m), EVemraError);
      EXPECT_EQ(m.Mapa, before);
    }
  }
}

TEST(FluenceMapDamagedInputRows, WholeMapsStillReadAndWrite) {
  TFluencniMapa m = Ragged([](D2DoubleArr&) {});
  EXPECT_DOUBLE_EQ(m.NactiHodnotu(TPointR{9.5, 5.5}, 0), 509);
  EXPECT_EQ(m.NactiHodnotu(5, 9), 509);
  EXPECT_EQ(m.BeamLetValue(9.5, 5.5), 509);
  m.UlozHodnotu(5, 9, 7);
  EXPECT_EQ(m.NactiHodnotu(5, 9), 7);
  // Cells of columns 0..2 and rows 0..1: the mean of 0, 1, 2, 100, 101, 102.
  EXPECT_DOUBLE_EQ(m.NactiPrumerHodnot(TRectR{0, 2, 3, 0}), 51);
  m.UlozHodnotu(TRectR{0, 10, 10, 0}, 2);
  m.Hlazeni(2);
  EXPECT_DOUBLE_EQ(m.NactiHodnotu(TPointR{4, 4}, 0), 2);
}

// --- Stored maps too large for any beam ----------------------------------------------------

TEST(FluenceMapDamagedInputLoad, StoredMapsBeyond65536RowsOrColumnsAreRefusedBeforeAllocation) {
  struct Case {
    int32_t rows, cols;
    bool loads;
  };
  for (const Case& c : {Case{65536, 1, true}, Case{1, 65536, true}, Case{65537, 1, false}, Case{1, 65537, false}}) {
    SCOPED_TRACE(testing::Message() << c.rows << " x " << c.cols);
    const TFluencniMapa stored(TPointR{0, 0}, TPointR{1, 1}, T2Dim{uint32_t(c.cols), uint32_t(c.rows)});
    const QByteArray record = SaveBytes(stored);
    TStreamReader r(record);
    if (c.loads) {
      const auto m = TFluencniMapa::Load(r);
      EXPECT_EQ(m->Mapa.size(), size_t(c.rows));
      EXPECT_EQ(m->Mapa[0].size(), size_t(c.cols));
    } else {
      EXPECT_THROW(TFluencniMapa::Load(r), EStreamError);
    }
  }
}

// --- Segment sequences out of step --------------------------------------------------------

TIMRTSequence Segments(const std::vector<float>& mus, const std::vector<double>& areas) {
  TIMRTSequence q(false);
  for (size_t k = 0; k < mus.size(); ++k) {
    PTMLK banks;
    banks.banks[0] = {double(k)};
    banks.banks[1] = {double(k)};
    q.AddSegment(TKolimace{TRozmeryPole{double(k), 0, 0, 0}, 0}, banks, 0, 1, k < areas.size() ? areas[k] : 1, mus[k],
                 kCarriageUnset, kCarriageUnset);
  }
  return q;
}

TEST(FluenceMapDamagedInputSequence, ClearingEndsWhenMUsHoldMoreEntriesThanSegments) {
  // Two segments of 5 MU and three stray MUs of 1 beyond them: no segment lies below 2 MU.
  struct Case {
    const char* name;
    std::function<int32_t(TIMRTSequence&)> clear;
    int32_t result;
  };
  const Case cases[] = {
      {"DoseClearSegments", [](TIMRTSequence& q) { return q.DoseClearSegments(2, 0); }, 2},
      {"ClearLowWASegUsingMinMU", [](TIMRTSequence& q) { return q.ClearLowWASegUsingMinMU(2, 0, false); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIMRTSequence q = Segments({5, 5}, {});
    q.MUs.insert(q.MUs.end(), {1, 1, 1});
    q.SegsArea.insert(q.SegsArea.end(), {1, 1, 1});
    EXPECT_EQ(c.clear(q), c.result);
    EXPECT_EQ(q.PocetSeg, 2);
  }
  // A segment below the limit inside the count still goes.
  TIMRTSequence q = Segments({5, 1}, {});
  q.MUs.push_back(1);
  EXPECT_EQ(q.DoseClearSegments(2, 0), 1);
  EXPECT_EQ(q.Kolimace[0].Rozmer.X1, 0);
}

TEST(FluenceMapDamagedInputSequence, RoutinesThatWeighByAreaRefuseTooFewAreas) {
  struct Case {
    const char* name;
    std::function<int32_t(TIMRTSequence&)> clear;
    int32_t result;
  };
  const Case cases[] = {
      {"ClearMinWASegment", [](TIMRTSequence& q) { return q.ClearMinWASegment(2); }, 3},
      {"ClearLowWASegBelowMinMU", [](TIMRTSequence& q) { return q.ClearLowWASegBelowMinMU(2, 10, false); }, 3},
      {"ClearLowWASegUsingMinMU", [](TIMRTSequence& q) { return q.ClearLowWASegUsingMinMU(4, 0, false); }, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIMRTSequence q = Segments({5, 1, 3}, {100, 200, 300});
    q.SegsArea.resize(1);
    error_output::Capture lines;
    EXPECT_EQ(c.clear(q), c.result);
    EXPECT_EQ(q.PocetSeg, 3);
    EXPECT_EQ(q.MUs, (std::vector<float>{5, 1, 3}));
    ASSERT_EQ(lines.count(), 1);
    EXPECT_EQ(lines.line(0), std::string("Class: TIMRTSequence, function: ") + c.name +
                                 "; Error: The segment sequence has 1 opening areas for 3 segments");
  }
}

TEST(FluenceMapDamagedInputSequence, SaveWritesNothingWhenAMapCannotBeStored) {
  TIMRTSequence q = Segments({5, 1}, {});
  q.FMS.push_back(std::make_unique<TFluencniMapa>(TRozmeryPole{0, 10, 10, 0}, 1));
  q.FMS.push_back(std::make_unique<TFluencniMapa>(TRozmeryPole{0, 10, 10, 0}, 1));
  q.FMS[1]->Mapa[3].resize(2);  // no longer fits its index rectangle
  TStreamWriter w;
  w.write<int32_t>(77);  // what the stream held before
  EXPECT_THROW(q.Save(w), EVemraError);
  EXPECT_EQ(w.bytes(), QByteArray(Bytes().i32(77)));
  // Mended, the same sequence is stored after those bytes and reads back.
  q.FMS[1]->Mapa[3].resize(11);
  q.Save(w);
  TStreamReader r(w.bytes());
  EXPECT_EQ(r.get<int32_t>(0), 77);
  const auto back = TIMRTSequence::Load(r);
  EXPECT_EQ(back->PocetSeg, 2);
  ASSERT_EQ(back->FMS.size(), 2u);
  EXPECT_TRUE(back->FMS[1]);
}

// --- The collection file -------------------------------------------------------------------

// The largest amount of memory the process has held since the mark was reset, in KiB.
long PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

class FluenceMapDamagedInputCollection : public DataDirectoryFixture {};

TEST_F(FluenceMapDamagedInputCollection, AZlibBombIsRefusedWithBoundedMemory) {
  // One MB of zeros compresses to the same thousand bytes each time once the window is full of
  // zeros: repeated, they make a 4.7 MB file that would inflate to 4.7 GB.
  z_stream z{};
  ASSERT_EQ(deflateInit(&z, Z_BEST_COMPRESSION), Z_OK);
  const std::vector<char> zeros(size_t(1) << 20, '\0');
  std::vector<char> out(size_t(1) << 16);
  std::vector<QByteArray> parts;
  for (int k = 0; k < 3; ++k) {
    QByteArray part;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = uInt(zeros.size());
    do {
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = uInt(out.size());
      ASSERT_EQ(deflate(&z, Z_SYNC_FLUSH), Z_OK);
      part.append(out.data(), qsizetype(out.size() - z.avail_out));
    } while (z.avail_out == 0);
    parts.push_back(part);
  }
  deflateEnd(&z);
  ASSERT_EQ(parts[1], parts[2]);
  ASSERT_LT(parts[1].size(), 1100);
  const QByteArray bomb = parts[0] + parts[1].repeated(4500);
  WriteFile(bomb);
  ResetPeakResident();
  const long before = PeakResidentKiB();
  ASSERT_GT(before, 0);
  error_output::Capture lines;
  EXPECT_EQ(NacteniKolekceOzarovacu(), nullptr);
  const long grown = PeakResidentKiB() - before;
  ASSERT_EQ(lines.count(), 1);
  EXPECT_NE(lines.line(0).find("inflates beyond"), std::string::npos) << lines.line(0);
  // The bound lies at 128 MB, and the size is counted before anything is kept: the memory the
  // refusal takes stays far below both.
  EXPECT_LT(grown, 64 * 1024) << "KiB";
}

// --- Readers replaced while units load ---------------------------------------------------

TEST(FluenceMapDamagedInputReaders, ReplacingTheReadersWhileUnitsLoadIsSafe) {
  // Four threads take the readers and read with them, as every unit load does, while the main
  // thread swaps them back and forth.
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  const auto standIn = [](TStreamReader&) -> std::unique_ptr<TUnitBeamModel> { return nullptr; };
  std::vector<std::thread> loaders;
  for (int t = 0; t < 4; ++t) {
    loaders.emplace_back([&] {
      const QByteArray none;
      while (!stop) {
        const BeamModelReaders readers = CurrentBeamModelReaders();
        if (!readers.photon || !readers.electron) ++failures;
        TStreamReader r(none);
        try {
          (void)readers.electron(r);  // the stand-in, or the library's reader refusing no bytes
        } catch (const std::exception&) {
        }
      }
    });
  }
  for (int k = 0; k < 2000; ++k) {
    SetBeamModelReaders({standIn, standIn});
    SetBeamModelReaders({});
  }
  stop = true;
  for (auto& t : loaders) t.join();
  EXPECT_EQ(failures, 0);
}

}  // namespace
