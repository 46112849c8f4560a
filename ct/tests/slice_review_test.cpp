// Ownership and failure contracts of the slice's outline list and of the structure definition.
// CTest label: slices
#include "core/tests/record_test_support.h"
#include "ct/slice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using record_test::SaveBytes;

ArrayOfRPoints Square(double x0, double y0, double side) {
  return {{x0, y0}, {x0, y0 + side}, {x0 + side, y0 + side}, {x0 + side, y0}, {x0, y0}};
}

std::unique_ptr<TObrysStruktury> Outline(const QString& name, double x0) {
  auto o = std::make_unique<TObrysStruktury>(name, false, false);
  o->PridaniKrivky(Square(x0, 0, 10), 0);
  return o;
}

// Handing the slice an outline it already holds, under its own name or one differing only in
// ASCII case, changes nothing and leaves the slice the only owner: adding and replacing alike.
TEST(SliceReview, HandingInAnOutlineTheSliceHoldsLeavesOneOwner) {
  using Hand = void (TCTRez::*)(std::unique_ptr<TObrysStruktury>&);
  const std::pair<const char*, Hand> hands[] = {
      {"add", &TCTRez::PridejObrysStruktury},
      {"replace", &TCTRez::NahradObrysStruktury},
  };
  for (const auto& [what, hand] : hands) {
    SCOPED_TRACE(what);
    TCTRez r;
    auto body = Outline(QStringLiteral("Body"), 0);
    r.PridejObrysStruktury(body);
    ASSERT_EQ(body, nullptr);
    auto lung = Outline(QStringLiteral("Lung"), 20);
    r.PridejObrysStruktury(lung);
    ASSERT_EQ(lung, nullptr);
    const QByteArray before = SaveBytes(r);

    TObrysStruktury* held = r.ZiskejObrysStruktury(QStringLiteral("LUNG"));
    ASSERT_NE(held, nullptr);
    std::unique_ptr<TObrysStruktury> same(held);
    (r.*hand)(same);
    EXPECT_EQ(same, nullptr) << "the caller would free an outline the slice still holds";
    (void)same.release();  // a failed expectation must not end in a double free
    EXPECT_EQ(r.PocetObrysu(), 2);
    EXPECT_EQ(&r.Obrys(1), held);
    EXPECT_EQ(SaveBytes(r), before);
  }
}

// A second outline of a name the slice holds stays with the caller, as before.
TEST(SliceReview, AnotherOutlineOfAHeldNameStaysWithTheCaller) {
  TCTRez r;
  auto body = Outline(QStringLiteral("Body"), 0);
  r.PridejObrysStruktury(body);
  auto other = Outline(QStringLiteral("bODY"), 50);
  const TObrysStruktury* p = other.get();
  r.PridejObrysStruktury(other);
  EXPECT_EQ(other.get(), p);
  ASSERT_EQ(r.PocetObrysu(), 1);
  EXPECT_NE(&r.Obrys(0), p);
}

// A density that cannot be stored is refused with the library's own exception kind, which is
// what callers of the constructor catch.
TEST(SliceReview, AStructureDensityThatCannotBeStoredThrowsTheLibrarysError) {
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(), 3e6, -3e6};
  for (double d : bad) {
    SCOPED_TRACE(d);
    EXPECT_THROW(TStructura(QStringLiteral("S"), ROI, 0, d, true), EVemraError);
  }
  EXPECT_EQ(TStructura(QStringLiteral("S"), ROI, 0, 2147483.647, true).Hustota, 2147483647);
  EXPECT_EQ(TStructura(QStringLiteral("S"), ROI, 0, -2147483.648, true).Hustota, -2147483647 - 1);
}

}  // namespace
