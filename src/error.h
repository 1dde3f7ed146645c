// Error values returned across module borders: ok, or a short text for the audit log.
#pragma once

#include <optional>
#include <string>
#include <utility>

class [[nodiscard]] Error {
 public:
  Error() = default;
  static Error fail(std::string text) { return Error(std::move(text)); }

  bool ok() const { return !failed_; }
  // The German text of the accounts, or the platform's text; empty when ok.
  const std::string& text() const { return text_; }

 private:
  explicit Error(std::string text) : failed_(true), text_(std::move(text)) {}
  bool failed_ = false;
  std::string text_;
};

// A T, or the Error that says why not.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}      // NOLINT(google-explicit-constructor)
  Result(Error error) : error_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return value_.has_value(); }
  const Error& error() const { return error_; }
  T& value() { return *value_; }
  const T& value() const { return *value_; }

 private:
  std::optional<T> value_;
  Error error_;
};
