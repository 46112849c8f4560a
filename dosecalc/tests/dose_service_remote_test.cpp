// The remote calculation's checks of the pencil-beam server's address and of the first beam dose.
// CTest label: dose-service
#include <gtest/gtest.h>

#include <limits>

#include "core/stream.h"
#include "dosecalc/dose_service_remote.h"
#include "dosecalc/tests/dose_service_server.h"

using dose_service::CheckBeamDoseGrid;
using dose_service::PencilBeamHost;

TEST(DoseServiceRemote, LoopbackHostTable) {
  struct Case {
    const char* configured;
    const char* local;
    const char* host;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"127.0.0.1", "192.168.5.20", "192.168.5.20"},
           {"127.1.2.3", "192.168.5.20", "192.168.5.20"},   // the whole 127.0.0.0/8
           {"127.0.0.1", "", "127.0.0.1"},                   // no own address: the configured one stays
           {"localhost", "192.168.5.20", "localhost"},       // a name is used as given
           {"10.0.0.7", "192.168.5.20", "10.0.0.7"},
           {"128.0.0.1", "192.168.5.20", "128.0.0.1"},
           {"127.0.0.256", "192.168.5.20", "127.0.0.256"},   // no address
           {"127.1", "192.168.5.20", "127.1"},               // short forms are not dotted addresses
           {"127.0.0.1.5", "192.168.5.20", "127.0.0.1.5"},
           {"127.0.0.+1", "192.168.5.20", "127.0.0.+1"},
           {"", "192.168.5.20", ""}}) {
    // The configured text labels each row, so a failing expectation names the row it came from.
    SCOPED_TRACE(c.configured);
    EXPECT_EQ(PencilBeamHost(QString::fromLatin1(c.configured), QString::fromLatin1(c.local)),
              QString::fromLatin1(c.host));
  }
}

// Each case starts from a fresh copy of the good dose, applies one damage and then expects one of
// two outcomes. Either the grid is accepted, or CheckBeamDoseGrid throws an EVemraError whose text
// matches the case's message exactly.
TEST(DoseServiceRemote, FirstBeamDoseChecks) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The good dose is beam 1 with 3 × 4 × 5 voxels holding 1.0, spacing 2 and origin -10. That
  // makes 60 floats, or 240 bytes of pixels, so "one float short" resizes them to 236.
  auto good = [] { return dose_service_test::BeamDose(1, 3, 4, 5, [](uint32_t, uint32_t, uint32_t) { return 1.f; }); };
  struct Case {
    const char* name;
    std::function<void(zarn::dosecalc::TBeamDose&)> damage;
    const char* message;  // nullptr: accepted
  };
  // Two messages cover every failure: wrong voxel counts or oversized grids report dims, and bad
  // geometry reports pixel.
  const char* dims = "Voxel fields of different dimensions !";
  // Bad geometry means unequal, zero, negative or NaN spacing, or an origin that is not finite.
  const char* pixel = "Uncorrected pixel size !";
  const std::vector<Case> cases = {
      {"good", [](auto&) {}, nullptr},
      {"spacing (2, 2, 2.5)", [](auto& d) { d.mutable_dose()->mutable_spacing()->set_z(2.5); }, pixel},
      {"spacing 0", [](auto& d) { for (auto* s = d.mutable_dose()->mutable_spacing(); s; s = nullptr) { s->set_x(0); s->set_y(0); s->set_z(0); } }, pixel},
      {"spacing NaN", [&](auto& d) { for (auto* s = d.mutable_dose()->mutable_spacing(); s; s = nullptr) { s->set_x(nan); s->set_y(nan); s->set_z(nan); } }, pixel},
      {"spacing negative", [](auto& d) { for (auto* s = d.mutable_dose()->mutable_spacing(); s; s = nullptr) { s->set_x(-2); s->set_y(-2); s->set_z(-2); } }, pixel},
      {"origin infinite", [&](auto& d) { d.mutable_dose()->mutable_origin()->set_y(inf); }, pixel},
      {"pixels one float short", [](auto& d) { d.mutable_dose()->mutable_pixels()->resize(3 * 4 * 5 * 4 - 4); }, dims},
      {"no pixels", [](auto& d) { d.mutable_dose()->clear_pixels(); }, dims},
      {"size 0", [](auto& d) { d.mutable_dose()->mutable_size()->set_y(0); d.mutable_dose()->clear_pixels(); }, dims},
      // (2^32 - 1) cubed does not fit 64 bits: a plain product would wrap round.
      {"size beyond any grid", [](auto& d) {
         auto* s = d.mutable_dose()->mutable_size();
         s->set_x(4294967295u); s->set_y(4294967295u); s->set_z(4294967295u); }, dims},
      {"size above the maximum", [](auto& d) {
         // 1024³ is 1 073 741 824 voxels, a product that fits easily, and it is still rejected
         // with the dimension message.
         auto* s = d.mutable_dose()->mutable_size();
         s->set_x(1024); s->set_y(1024); s->set_z(1024); }, dims},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = good();
    c.damage(d);
    // A null message marks the one case that must pass.
    if (!c.message) {
      EXPECT_NO_THROW(CheckBeamDoseGrid(d));
      continue;
    }
    try {
      CheckBeamDoseGrid(d);
      // Reaching this line means the damaged grid was accepted; the failure is recorded and the
      // loop goes on to the next case.
      ADD_FAILURE() << "accepted";
    } catch (const EVemraError& e) {
      // The comparison is exact, so any change to CheckBeamDoseGrid's wording breaks these cases.
      // An exception of another type escapes and fails the test.
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}
