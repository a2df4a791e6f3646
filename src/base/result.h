// Errors are values: a failing operation gives one plain English text.
// Result<T> holds a T or that text; Status (Result<void>) is ok or that text.
#pragma once

#include <string>
#include <system_error>
#include <utility>
#include <variant>

namespace orv {

struct Error {
  std::string text;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}      // NOLINT(google-explicit-constructor)
  Result(Error error) : v_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  T* operator->() { return &value(); }
  const std::string& error() const { return std::get<1>(v_).text; }

 private:
  std::variant<T, Error> v_;
};

// An operation that gives nothing back: ok, or the reason it failed.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  // NOLINTNEXTLINE(google-explicit-constructor)
  Result(Error error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_.text; }

 private:
  Error error_;
  bool failed_ = false;
};
using Status = Result<void>;

// The system's text for an errno value, as strerror gives it ("No such file or directory").
inline std::string errno_text(int err) {
  return std::generic_category().message(err);
}

}  // namespace orv
