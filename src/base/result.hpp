/*
 * Carries success or failure as an ordinary return value, built implicitly from a value or an
 * Error so that a function can return either directly. Callers test has_value() before taking one
 * or the other.
 */
#pragma once
// Errors as values: a Result holds either a value or an Error whose text is what the page,
// or the fatal report, gets to see.

#include <fmt/format.h>

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace zunelo {

struct Error {
  std::string message;
  bool operator==(const Error&) const = default;
};

template <class... Args>
Error fail(fmt::format_string<Args...> format, Args&&... args) {
  return Error{fmt::format(format, std::forward<Args>(args)...)};
}
// Takes finished text as it stands: braces in it are not read as placeholders.
inline Error fail(std::string message) {
  return Error{std::move(message)};
}

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}      // NOLINT
  Result(Error error) : data_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool has_value() const { return data_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & {
    // With NDEBUG the assert is gone, and std::get throws std::bad_variant_access on a failed
    // Result.
    assert(has_value());
    return std::get<0>(data_);
  }
  const T& value() const& {
    assert(has_value());
    return std::get<0>(data_);
  }
  T&& value() && {
    assert(has_value());
    return std::get<0>(std::move(data_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& {
    assert(!has_value());
    return std::get<1>(data_);
  }
  // Reached through std::move(result).error(), which lets a caller pass the Error on without
  // copying its text.
  Error&& error() && {
    assert(!has_value());
    return std::get<1>(std::move(data_));
  }

 private:
  std::variant<T, Error> data_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}  // NOLINT

  bool has_value() const { return !failed_; }
  explicit operator bool() const { return has_value(); }
  const Error& error() const {
    assert(failed_);
    return error_;
  }

 private:
  // Empty on success; failed_ alone decides, so an Error with an empty message still counts as
  // failure.
  Error error_;
  bool failed_ = false;
};

}  // namespace zunelo
