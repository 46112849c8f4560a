#pragma once
// The small blocking TCP client that carries a DICOM association. Every operation that waits for the
// peer takes a time-out, so a stalled peer never freezes the caller. Nagle's algorithm is off: the
// protocol sends short messages and waits for the answer to each.

#include "core/stream.h"
#include "dicom/byte_buffer.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// A connection could not be made, or broke while bytes were written.
class ETcpError : public EVemraError {
 public:
  using EVemraError::EVemraError;
};

class TTcpClient {
 public:
  enum class TReadResult { Done, TimedOut, Closed };

  TTcpClient() = default;
  ~TTcpClient();
  TTcpClient(const TTcpClient&) = delete;
  TTcpClient& operator=(const TTcpClient&) = delete;

  // Resolves the host (a name or an address) and connects to the first of its addresses that
  // accepts, all within timeoutMs. A connection still open is closed first. Throws ETcpError, also
  // for a port outside 1 to 65535: such a port names no service, and is never taken modulo 65536.
  void Connect(const std::string& host, int32_t port, int timeoutMs);
  bool Connected() const { return fd_ >= 0; }
  // Closes the connection and drops unread bytes; nothing when none is open.
  void Disconnect();

  // Sends every byte of the pieces, in order, before it returns. Throws ETcpError when the
  // connection breaks or the peer takes nothing for timeoutMs.
  void WriteAll(std::span<const ByteView> pieces, int timeoutMs);
  void WriteAll(ByteView bytes, int timeoutMs) { WriteAll(std::span<const ByteView>(&bytes, 1), timeoutMs); }

  // Reads exactly n bytes into dst, waiting at most timeoutMs in all. Closed when the peer closed
  // (or reset) the connection first; TimedOut when the bytes did not come in time. Bytes that did
  // arrive are consumed either way.
  TReadResult ReadExactly(uint8_t* dst, size_t n, int timeoutMs);

  // Whether received bytes wait, unread.
  bool InputBufferIsEmpty() const { return begin_ == end_; }
  // Waits at most timeoutMs for bytes or for the peer's close; true when either came.
  bool WaitForData(int timeoutMs);

 private:
  // Receives what is there into the input buffer: >0 bytes, 0 closed, -1 nothing yet.
  long Fill();

  int fd_ = -1;
  ByteArray in_;  // input buffer
  size_t begin_ = 0, end_ = 0;
};
