// Error values returned across module borders: ok, or a short text for the audit log.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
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

// A T, or the Error that says why not. Made from an ok Error, or asked for the value of a
// failure, it throws std::logic_error: a fault of the caller, which the server's last-resort
// catch turns into a 500 instead of undefined behaviour.
template <class T>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<T, Error>, "an Error already says ok or why not");

 public:
  Result(T value) : value_(std::move(value)) {}     // NOLINT(google-explicit-constructor)
  Result(Error error) : error_(std::move(error)) {  // NOLINT(google-explicit-constructor)
    if (error_.ok()) throw std::logic_error("Result made from an ok Error");
  }

  bool ok() const { return value_.has_value(); }
  const Error& error() const { return error_; }
  T& value() { return const_cast<T&>(std::as_const(*this).value()); }
  const T& value() const {
    if (!value_) throw std::logic_error("Result::value of a failure: " + error_.text());
    return *value_;
  }

 private:
  std::optional<T> value_;
  Error error_;
};
