// Error capture scopes nest and end in any order. Each case runs in a child process with a time
// limit: a capture that left the output pointing at freed memory hangs or crashes the next line
// written, and that must fail this test, not stop the suite.
// CTest label: error-output
#include "core/error_output.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs `body` in a child process; the child's exit code is 0 when `body` returned true. A child
// that has not finished within 10 s is killed and counts as a failure.
::testing::AssertionResult RunsInChild(const std::function<bool()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) return ::testing::AssertionFailure() << "fork failed";
  if (pid == 0) {
    bool ok = false;
    try {
      ok = body();
    } catch (...) {
    }
    ::_exit(ok ? 0 : 1);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return ::testing::AssertionFailure() << "the child hung";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFSIGNALED(status)) return ::testing::AssertionFailure() << "the child died of signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) != 0) return ::testing::AssertionFailure() << "a check in the child failed";
  return ::testing::AssertionSuccess();
}

// Lines that reach the sink under every capture.
struct SinkLines {
  std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
  SinkLines() {
    auto l = lines;
    error_output::SetSink([l](const std::string& s) { l->push_back(s); });
  }
  ~SinkLines() { error_output::SetSink({}); }
};

TEST(ErrorOutput, ScopesEndedInEitherOrderLeaveTheOutputWhole) {
  // Three captures begun in order a, b, c; every order of ending them. After each end one line
  // is written: it goes to the newest capture still alive, or to the sink when none is.
  const std::vector<std::vector<int>> orders = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (const auto& order : orders) {
    SCOPED_TRACE(::testing::PrintToString(order));
    EXPECT_TRUE(RunsInChild([&] {
      SinkLines sink;
      std::optional<error_output::Capture> cap[3];
      for (auto& c : cap) c.emplace();
      error_output::WriteLine("first");
      bool ok = cap[2]->count() == 1 && cap[0]->count() == 0 && cap[1]->count() == 0;
      std::vector<int> expected = {0, 0, 1};
      for (int k = 0; k < 3; ++k) {
        cap[order[k]].reset();
        error_output::WriteLine("after " + std::to_string(k));
        int newest = -1;
        for (int i = 0; i < 3; ++i)
          if (cap[i]) newest = i;
        if (newest >= 0) {
          ++expected[newest];
          ok = ok && cap[newest]->line(expected[newest] - 1) == "after " + std::to_string(k);
        }
        for (int i = 0; i < 3; ++i) ok = ok && (!cap[i] || cap[i]->count() == expected[i]);
      }
      // Only the line written after the last capture ended reached the sink.
      return ok && *sink.lines == std::vector<std::string>{"after 2"};
    }));
  }
}

TEST(ErrorOutput, CapturesOnSeveralThreadsEndingOutOfOrder) {
  // Writers on other threads go on writing while captures begin and end in a crossed order:
  // nothing hangs or crashes, and the line this thread writes lands in its newest capture.
  EXPECT_TRUE(RunsInChild([] {
    SinkLines sink;
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t) {
      writers.emplace_back([&] {
        while (!stop) {
          ReportClassError("TTest", "Write", "line");
        }
      });
    }
    bool ok = true;
    for (int round = 0; round < 2000; ++round) {
      auto outer = std::make_unique<error_output::Capture>();
      auto inner = std::make_unique<error_output::Capture>();
      error_output::WriteLine("mine");
      ok = ok && inner->all().find("mine\n") != std::string::npos && outer->all().find("mine") == std::string::npos;
      outer.reset();  // out of order
      error_output::WriteLine("mine again");
      ok = ok && inner->all().find("mine again\n") != std::string::npos;
      inner.reset();
    }
    stop = true;
    for (auto& w : writers) w.join();
    return ok;
  }));
}

}  // namespace

namespace {

// A caller that must tell the user why a routine failed keeps a copy of what its own thread
// writes: the lines still reach the output at once, in order and byte for byte (here a test's own
// capture), lines of other threads are not copied, and copies nest.
TEST(ErrorOutput, ThreadCopyKeepsThisThreadsLinesAndPassesThemOn) {
  error_output::Capture output;
  const std::string notUtf8 = "Latin-1 \xC8\xE1slav";
  std::vector<std::string> outer, inner;
  {
    const error_output::ThreadCopy copy;
    error_output::WriteLine("mine 1");
    EXPECT_EQ(output.count(), 1) << "passed on at once, not when the copy ends";
    std::thread([] { error_output::WriteLine("another thread's"); }).join();
    {
      const error_output::ThreadCopy nested;
      error_output::WriteLine(notUtf8);
      inner = nested.lines();
    }
    error_output::WriteLine("mine 3");
    outer = copy.lines();
  }
  error_output::WriteLine("after the copy");
  EXPECT_EQ(outer, (std::vector<std::string>{"mine 1", notUtf8, "mine 3"}));
  EXPECT_EQ(inner, std::vector<std::string>{notUtf8});
  ASSERT_EQ(output.count(), 5);
  const std::vector<std::string> expected = {"mine 1", "another thread's", notUtf8, "mine 3", "after the copy"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(output.line(i), expected[size_t(i)]) << i;
}

}  // namespace
