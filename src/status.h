// One way to fail. A function that can fail answers a Status (ok, or the
// error text its caller answers) or a Result<T> (a value, or that error
// text). Both must be looked at: an error dropped on purpose is cast to void
// with a word on why.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace bm {

// An error text on its way into a Status, a Result or a command's answer.
struct Error {
  std::string text;
};

class [[nodiscard]] Status {
 public:
  Status() = default;  // ok
  Status(Error e) : error_(std::move(e.text)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }

  // The error text; empty when ok.
  const std::string& error() const { return error_ ? *error_ : empty(); }
  Error take_error() { return Error{error_ ? std::move(*error_) : std::string()}; }

 private:
  static const std::string& empty() {
    static const std::string kEmpty;
    return kEmpty;
  }
  std::optional<std::string> error_;
};

template <class T>
class [[nodiscard]] Result {
 public:
  // The value is built in place from what it is made of: no copy or move of a
  // whole T on the way in, which row and argument readers would pay for each
  // field.
  template <class U = T,
            std::enable_if_t<std::is_convertible_v<U&&, T> && !std::is_same_v<std::remove_cvref_t<U>, Result> &&
                                 !std::is_same_v<std::remove_cvref_t<U>, Error>,
                             int> = 0>
  Result(U&& value) : v_(std::in_place_index<0>, std::forward<U>(value)) {}
  Result(Error e) : v_(std::in_place_index<1>, std::move(e.text)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // The value; only when ok.
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The value, or `fallback` when failed.
  template <class U>
  T value_or(U&& fallback) const& {
    return ok() ? value() : T(std::forward<U>(fallback));
  }
  template <class U>
  T value_or(U&& fallback) && {
    return ok() ? std::move(*this).value() : T(std::forward<U>(fallback));
  }

  // The error text; empty when ok.
  const std::string& error() const {
    static const std::string kEmpty;
    return ok() ? kEmpty : std::get<1>(v_);
  }
  Error take_error() { return Error{ok() ? std::string() : std::move(std::get<1>(v_))}; }
  Status status() const { return ok() ? Status() : Status(Error{std::get<1>(v_)}); }

  // A Result equals a value when it holds that value.
  friend bool operator==(const Result& r, const T& v) { return r.ok() && r.value() == v; }

 private:
  std::variant<T, std::string> v_;
};

}  // namespace bm

#define BM_STATUS_CONCAT_(a, b) a##b
#define BM_STATUS_CONCAT(a, b) BM_STATUS_CONCAT_(a, b)

// Ends the calling function with the error of a failed Status or Result; the
// caller answers Status, Result<U> or anything else built from an Error.
#define BM_TRY(expr)                                           \
  do {                                                         \
    if (auto&& bm_try_ = (expr); !bm_try_.ok()) return bm_try_.take_error(); \
  } while (false)

// Declares or assigns `lhs` from the value of a Result; a failed one ends the
// calling function with its error, as BM_TRY.
#define BM_TRY_ASSIGN(lhs, expr) BM_TRY_ASSIGN_(BM_STATUS_CONCAT(bm_result_, __LINE__), lhs, expr)
#define BM_TRY_ASSIGN_(tmp, lhs, expr)       \
  auto tmp = (expr);                         \
  if (!tmp.ok()) return tmp.take_error();    \
  lhs = std::move(tmp).value()
