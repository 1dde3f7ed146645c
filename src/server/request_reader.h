// Reads HTTP/1.1 requests off a connection's bytes, without a socket, so that each decision can
// be tested and fuzzed: the connection reads into space(), commits, and asks next().
#pragma once

#include <cstddef>
#include <memory>
#include <span>

#include "server/http.h"
#include "server/server_limits.h"

struct ReadStep {
  enum class Kind {
    NeedMore,  // read into space(), commit, and ask again
    Continue,  // the client waits for "100 Continue" before its body; then ask again
    Request,   // a whole request is in: take() it
    Refuse,    // answer Status (4xx) and close: the bytes that follow cannot be trusted
  };
  Kind What = Kind::NeedMore;
  unsigned Status = 0;
};

struct ReadRequest {
  Request Req;
  unsigned Version = 11;
  bool KeepAlive = false;
  // False when the target or the parameters do not decode: answered 400, the connection goes on.
  bool Readable = false;
};

class RequestReader {
 public:
  explicit RequestReader(const ServerLimits& limits);
  ~RequestReader();

  // Starts on the next request, keeping bytes of it that came with the last one.
  void begin();
  bool holdsBytes() const;
  bool inBody() const;  // the header is complete and checked
  // Parses what is held. NeedMore always leaves room in space().
  ReadStep next();
  // Room for the next read (at most a few KiB), and how much of it arrived.
  std::span<char> space();
  void commit(std::size_t n);
  // After a Request step; the parser's memory goes with it.
  ReadRequest take();
  // Drops the parser, the bytes held and the buffer's memory.
  void clear();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Bytes of requests' buffers held in mappings of their own (those beyond a first read's), in the
// whole process; each goes back to the system when freed.
std::size_t mappedRequestBytes();
