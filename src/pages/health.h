// What the server answers while saves fail: the health path for monitoring, and the answer to a
// change that is in effect but not yet in the data file.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "server/http.h"

struct App;

inline constexpr std::string_view kHealthOK = "ok";
inline constexpr std::string_view kHealthSaveFailing = "Speichern fehlgeschlagen";

// 200 "ok" while the last save succeeded, 503 "Speichern fehlgeschlagen" while saves fail; plain
// text, never cached. The error itself goes only to the log, which already has it.
Response handleHealth(App& app, Request& req);

// 503 with a short page saying the change is kept in memory and written by the next save that
// succeeds. No redirect, so the browser does not show the change as done.
Response notSavedPage();

// done when saved is ok, otherwise notSavedPage(); saved is an Error or a Result of a change.
template <class Saved>
Response unlessNotSaved(const Saved& saved, Response done) {
  if (!saved.ok()) return notSavedPage();
  return done;
}

// What an operation that answers later calls: reply gets unlessNotSaved(saved, done).
template <class Saved>
std::function<void(Saved)> replyUnlessNotSaved(Reply reply, Response done) {
  return [reply = std::make_shared<Reply>(std::move(reply)), done = std::move(done)](Saved saved) {
    reply->send(unlessNotSaved(saved, done));
  };
}
