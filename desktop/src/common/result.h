#pragma once
// Value-or-error results for expected failures; converted to answers at the edges.

#include <string>
#include <utility>
#include <variant>

namespace qz {

// What kind of failure an error is; the local API answers each kind with its own status.
enum class ErrorKind {
  internal,
  not_found,
  bad_request,
  forbidden,
  unavailable,
  too_large,
  unsupported_media_type,
};

struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::internal;
};

template <class T>
class Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(Error error) : state_(std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

// A result without a value.
struct Done {};
using Status = Result<Done>;
inline Status ok_status() { return Done{}; }

}  // namespace qz
