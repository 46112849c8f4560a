/*
 * Carries a DICOM association's bytes over one non-blocking socket that behaves as a blocking one,
 * because every wait goes through poll against a deadline. Connect tries the host's addresses one
 * after another within one shared deadline and sets up a 64 KiB input buffer. WriteAll sends
 * gathered pieces with sendmsg. ReadExactly serves reads from the buffer's window begin_ to end_
 * and refills it through Fill when the window runs dry. Disconnect closes the socket and empties
 * the window, so later reads report Closed.
 */
#include "dicom/tcp_client.h"

#include "core/language_text.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kInputBufferSize = 64 * 1024;

// A negative time-out counts as zero, so the deadline is now and every wait returns at once.
Clock::time_point DeadlineAfter(int timeoutMs) { return Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0)); }

int MsLeft(Clock::time_point deadline) {
  // Rounds up: a deadline 0.3 ms away gives poll 1 ms, not 0, which would end the wait early. A
  // past deadline gives 0, and the clamp keeps large spans within an int.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return int(std::clamp<long long>(left, 0, INT_MAX));
}

// Waits for the events until the deadline: the revents, or 0 at the deadline.
short PollUntil(int fd, short events, Clock::time_point deadline) {
  // A signal that interrupts poll restarts the wait with only the time still left.
  for (;;) {
    pollfd p{fd, events, 0};
    const int r = poll(&p, 1, MsLeft(deadline));
    if (r > 0) return p.revents;
    if (r == 0) return 0;
    if (errno != EINTR) throw ETcpError(std::string("Waiting on the connection failed: ") + std::strerror(errno));
  }
}

// Why a connection was not made, in the user's language where the reason is a common one.
std::string ConnectFailure(int error, int timeoutMs) {
  if (error == ETIMEDOUT) return LanguageText(3130).arg(std::max(timeoutMs, 0)).toStdString();
  if (error == ECONNREFUSED) return LanguageText(3129).toStdString();
  return std::strerror(error);
}

bool IsClosedError(int e) { return e == ECONNRESET || e == EPIPE || e == ENOTCONN || e == ECONNABORTED; }

}  // namespace

TTcpClient::~TTcpClient() { Disconnect(); }

void TTcpClient::Connect(const std::string& host, int32_t port, int timeoutMs) {
  Disconnect();
  if (port < 1 || port > 65535) {
    throw ETcpError(LanguageText(3180).arg(port).arg(QString::fromStdString(host)).toStdString());
  }
  // The deadline covers the connect attempts on all addresses together. Name resolution comes
  // before it and is not bounded by it.
  const auto deadline = DeadlineAfter(timeoutMs);
  const std::string where = host + ":" + std::to_string(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int r = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); r != 0) {
    throw ETcpError("The host " + host + " cannot be resolved: " + gai_strerror(r));
  }
  const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, &freeaddrinfo);
  std::string failure = LanguageText(3131).toStdString();
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    // Non-blocking, so connect can be bounded by poll. Close-on-exec keeps the socket out of child
    // processes.
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      failure = std::strerror(errno);
      continue;
    }
    int error = 0;
    if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      error = errno;
      // The connection is still being made. Writability means it ended, and SO_ERROR then gives 0
      // for success or the reason it failed.
      if (error == EINPROGRESS) {
        short ev = 0;
        try {
          ev = PollUntil(fd, POLLOUT, deadline);
        } catch (...) {
          close(fd);
          throw;
        }
        if (ev == 0) {
          error = ETIMEDOUT;
        } else {
          socklen_t len = sizeof error;
          if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
        }
      }
    }
    if (error == 0) {
      const int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      fd_ = fd;
      in_.resize(kInputBufferSize);
      begin_ = end_ = 0;
      return;
    }
    close(fd);
    // Only the reason from the last address tried reaches the thrown message.
    failure = ConnectFailure(error, timeoutMs);
    // Once the deadline has passed, the remaining addresses are not tried.
    if (MsLeft(deadline) == 0) break;
  }
  throw ETcpError(LanguageText(3128).arg(QString::fromStdString(where), QString::fromStdString(failure)).toStdString());
}

void TTcpClient::Disconnect() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  begin_ = end_ = 0;
}

void TTcpClient::WriteAll(std::span<const ByteView> pieces, int timeoutMs) {
  if (fd_ < 0) throw ETcpError("Not connected");
  std::vector<iovec> iov;
  iov.reserve(pieces.size());
  for (const ByteView& p : pieces) {
    if (!p.empty()) iov.push_back({const_cast<uint8_t*>(p.data()), p.size()});
  }
  // first indexes the first piece not yet fully sent. Finished pieces are skipped, and a partly
  // sent piece is advanced in place.
  size_t first = 0;
  while (first < iov.size()) {
    msghdr m{};
    m.msg_iov = &iov[first];
    // At most IOV_MAX pieces go in one call; the rest follow in later rounds of the loop.
    m.msg_iovlen = std::min<size_t>(iov.size() - first, IOV_MAX);
    // MSG_NOSIGNAL makes a closed peer give EPIPE instead of raising SIGPIPE.
    const ssize_t sent = sendmsg(fd_, &m, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // The peer may take its time, but not forever: the wait starts anew after every progress.
        const short ev = PollUntil(fd_, POLLOUT, DeadlineAfter(timeoutMs));
        if (ev == 0) throw ETcpError("The peer took no data for " + std::to_string(timeoutMs) + " ms");
        continue;
      }
      if (IsClosedError(errno)) throw ETcpError("Connection closed by the peer");
      throw ETcpError(std::string("Sending failed: ") + std::strerror(errno));
    }
    // Example: with pieces of 10 and 20 bytes and 15 bytes sent, the first piece is skipped and
    // the second starts 5 bytes in with 15 left.
    for (size_t left = size_t(sent); left > 0;) {
      iovec& v = iov[first];
      if (left >= v.iov_len) {
        left -= v.iov_len;
        ++first;
      } else {
        v.iov_base = static_cast<uint8_t*>(v.iov_base) + left;
        v.iov_len -= left;
        left = 0;
      }
    }
  }
}

long TTcpClient::Fill() {
  // ReadExactly calls this only once the window is empty, so the rewind lets recv fill the whole
  // buffer from the front.
  if (begin_ == end_) begin_ = end_ = 0;
  for (;;) {
    const ssize_t r = recv(fd_, in_.data() + end_, in_.size() - end_, 0);
    if (r > 0) {
      end_ += size_t(r);
      // Acknowledge at once: a peer that writes one message in two pieces with Nagle's algorithm
      // on holds the second piece until the first is acknowledged, which a delayed ACK would put
      // off by tens of milliseconds for every answer.
      const int one = 1;
      setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
      return long(r);
    }
    if (r == 0) return 0;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return -1;
    // A reset or broken connection reads as closed, the same as an orderly end.
    if (IsClosedError(errno)) return 0;
    throw ETcpError(std::string("Receiving failed: ") + std::strerror(errno));
  }
}

TTcpClient::TReadResult TTcpClient::ReadExactly(uint8_t* dst, size_t n, int timeoutMs) {
  if (fd_ < 0) return TReadResult::Closed;
  const auto deadline = DeadlineAfter(timeoutMs);
  size_t got = 0;
  while (got < n) {
    if (begin_ < end_) {
      const size_t take = std::min(n - got, end_ - begin_);
      std::memcpy(dst + got, in_.data() + begin_, take);
      begin_ += take;
      got += take;
      continue;
    }
    const long r = Fill();
    if (r > 0) continue;
    // Bytes already copied into dst stay consumed; the caller learns only that the read did not
    // finish.
    if (r == 0) return TReadResult::Closed;
    // With nothing received yet, this waits for input until the one deadline of the whole read.
    if (PollUntil(fd_, POLLIN, deadline) == 0) return TReadResult::TimedOut;
  }
  return TReadResult::Done;
}

bool TTcpClient::WaitForData(int timeoutMs) {
  if (fd_ < 0) return false;
  if (begin_ < end_) return true;
  // Hang-up and error events also give nonzero revents, so a peer's close counts as something
  // having come.
  return PollUntil(fd_, POLLIN, DeadlineAfter(timeoutMs)) != 0;
}
