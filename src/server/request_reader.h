// Reads HTTP/1.1 requests off the bytes of one connection, with no socket, so that each decision
// can be tested and fuzzed on bytes alone: the connection reads into space(), commits what
// arrived and asks next() what follows.
#pragma once

#include <cstddef>
#include <memory>
#include <span>

#include "server/http.h"
#include "server/server_limits.h"

// What the reader needs or has after the bytes it holds.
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

// A whole request and how to answer it.
struct ReadRequest {
  Request Req;
  unsigned Version = 11;
  bool KeepAlive = false;
  bool Head = false;
  // False when the target or the parameters do not decode: answered 400, the connection goes on.
  bool Readable = false;
};

class RequestReader {
 public:
  explicit RequestReader(const ServerLimits& limits);
  ~RequestReader();
  RequestReader(const RequestReader&) = delete;
  RequestReader& operator=(const RequestReader&) = delete;

  // Starts on the next request; bytes of it that came with the last one are kept.
  void begin();
  // Whether bytes that no request has taken yet are held.
  bool holdsBytes() const;
  // Whether the header of the current request is complete and its body is read.
  bool inBody() const;
  // Parses what is held. NeedMore always leaves room in space().
  ReadStep next();
  // Room for the next read (at most a few KiB), and how much of it arrived.
  std::span<char> space();
  void commit(std::size_t n);
  // The request after a Request step; the parser's memory goes with it.
  ReadRequest take();
  // Drops the parser and every byte held, and with an empty buffer its memory.
  void clear();
  // Lets go of the buffer's memory when it holds nothing.
  void shrink();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
