// Guards against the return of a margin whose memory grows with the square of a jagged outline:
// the margin of a 10,000-spike star is worked out in a child process (this test binary run again
// for this one test) whose address space is capped at 1 GB, and judged there by its points.
// CTest label: margins slow
#include "core/types.h"
#include "geometry/contour_tests.h"
#include "geometry/curves.h"
#include "geometry/margins.h"
#include "geometry/tests/polygons_support.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VEMRA_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VEMRA_SANITIZED_BUILD 1
#endif
#endif

namespace {

#ifndef VEMRA_SANITIZED_BUILD
constexpr const char* kChildVariable = "VEMRA_GEOMETRY_SPEED_GUARD_CHILD";
constexpr rlim_t kAddressSpace = rlim_t(1) << 30;

// Runs this test binary again for the one test `name`, with the child variable set and the
// address space capped; the child's exit status (0 when its test passed), or -1 when it did not
// end normally.
int RunCappedChild(const std::string& name) {
  const std::string filter = "--gtest_filter=" + name;
  const std::string mark = std::string(kChildVariable) + "=1";
  char self[] = "/proc/self/exe";
  std::vector<char*> argv{self, const_cast<char*>(filter.c_str()), nullptr};
  std::vector<char*> envp{const_cast<char*>(mark.c_str())};
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  envp.push_back(nullptr);
  // Everything the child needs is made before the fork: after it only async-signal-safe calls.
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const rlimit cap{kAddressSpace, kAddressSpace};
    if (setrlimit(RLIMIT_AS, &cap) != 0) _exit(3);
    execve(self, argv.data(), envp.data());
    _exit(4);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

TEST(MarginsSpeedGuard, JaggedStarGrownBy5mmWithin1GB) {
#ifdef VEMRA_SANITIZED_BUILD
  GTEST_SKIP() << "A sanitizer reserves terabytes of address space, so a 1 GB cap says nothing about the margin";
#else
  if (std::getenv(kChildVariable) == nullptr) {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    EXPECT_EQ(RunCappedChild(std::string(info->test_suite_name()) + "." + info->name()), 0)
        << "the margin failed, or ran out of its 1 GB of address space";
    return;
  }
  // In the child: the whole margin, judged by its points against the outline it was built on.
  const ArrayOfRPoints star = polygons_support::JaggedStar(10000);
  const D2ArrayOfRPoints R = UniformMarginOfCurveSet(5, {star});
  ASSERT_EQ(R.size(), 1u);  // the spikes' margins close every gap between them
  ASSERT_EQ(R[0].size(), size_t(ContourResamplingCount));
  ArrayOfRPoints outline = star;
  if (!ContourOrientation(outline)) std::reverse(outline.begin(), outline.end());
  Prekrizeni(outline);
  outline = ObrysEkvidistBodu(outline, int(std::lround(std::max(PolylineLength(outline), 20.0) / 2)));
  for (const TPointR& p : R[0]) EXPECT_NEAR(DistanceToPolyline(p, outline), 5, 0.05) << p.X << ", " << p.Y;
#endif
}

}  // namespace
