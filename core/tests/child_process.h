#pragma once
// Runs a piece of a test in a forked child process, for what must not touch the test process
// itself: a lowered file-size limit, an ignored signal, a death in the middle of a save. The child
// reports through a pipe of its own and its standard error; the parent gets both and how the child
// ended.

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace child_process {

struct Outcome {
  bool exited = false;  // ended through exit; `code` holds its status
  int code = -1;
  int signal = 0;       // the signal that ended it, 0 when it exited
  std::string report;   // what the child wrote through Report
  std::string errors;   // what the child wrote to its standard error
};

namespace detail {
inline int& ReportFd() {
  static int fd = -1;
  return fd;
}
}  // namespace detail

// How often `part` stands in `text` (a line in what the child wrote, say).
inline int Occurrences(std::string_view text, std::string_view part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// In the child: adds text to the report the parent receives.
inline void Report(std::string_view text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(detail::ReportFd(), p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= size_t(n);
  }
}

// In the child: SIGXFSZ ignored and the file-size limit lowered to `bytes`, so a write beyond it
// fails with EFBIG. False when the limit cannot be set.
inline bool LimitFileSize(rlim_t bytes) {
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
  limit.rlim_cur = bytes;
  return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

// Forks; the child runs `body` and exits with its result (an escaping exception exits 99). The
// parent calls `whileRunning` with the child's id (it may signal the child), collects the report
// and standard error until the child closes them, and reaps it.
inline Outcome Run(const std::function<int()>& body, const std::function<void(pid_t)>& whileRunning = {}) {
  Outcome out;
  int report[2], errors[2];
  if (::pipe(report) != 0) return out;
  if (::pipe(errors) != 0) {
    ::close(report[0]);
    ::close(report[1]);
    return out;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    ::close(errors[0]);
    ::dup2(errors[1], STDERR_FILENO);
    detail::ReportFd() = report[1];
    int code = 99;
    try {
      code = body();
    } catch (...) {
    }
    ::_exit(code);
  }
  ::close(report[1]);
  ::close(errors[1]);
  if (pid < 0) {
    ::close(report[0]);
    ::close(errors[0]);
    return out;
  }
  if (whileRunning) whileRunning(pid);
  pollfd fds[2] = {{report[0], POLLIN, 0}, {errors[0], POLLIN, 0}};
  std::string* sinks[2] = {&out.report, &out.errors};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[k]->append(buffer, size_t(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[k].fd);
        fds[k].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& f : fds) {
    if (f.fd >= 0) ::close(f.fd);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  out.exited = WIFEXITED(status);
  out.code = out.exited ? WEXITSTATUS(status) : -1;
  out.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return out;
}

}  // namespace child_process
