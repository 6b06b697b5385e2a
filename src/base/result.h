#pragma once
// Errors are values: a Result holds either a value or an Error whose text is
// an English diagnostic, with each layer's context in front ("ctx: cause").
// Nothing here throws; exceptions never cross a module, thread or C boundary.
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace vesk {

struct Error {
  std::string text;

  Error() = default;
  explicit Error(std::string t) : text(std::move(t)) {}
  const std::string& message() const { return text; }
  bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = Result<void>;

// An error result with the given text.
inline std::unexpected<Error> fail(std::string text) {
  return std::unexpected<Error>(Error(std::move(text)));
}
inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }

// "context: cause"; the context alone when the cause is empty.
inline Error wrapError(std::string_view context, const Error& cause) {
  if (cause.text.empty()) return Error(std::string(context));
  std::string t;
  t.reserve(context.size() + 2 + cause.text.size());
  t.append(context).append(": ").append(cause.text);
  return Error(std::move(t));
}

// A failed result re-labelled with context, for early returns.
template <class T>
std::unexpected<Error> failWith(std::string_view context, const Result<T>& r) {
  return std::unexpected<Error>(wrapError(context, r.error()));
}

inline Status ok() { return {}; }

}  // namespace vesk

// Early return of a failed Result/Status from a function returning Result<U>/Status.
#define VESK_TRY(expr)                                          \
  do {                                                          \
    auto&& vesk_try_r_ = (expr);                                \
    if (!vesk_try_r_) return ::vesk::fail(vesk_try_r_.error()); \
  } while (0)

// Same, with "context: " in front of the cause.
#define VESK_TRY_CTX(expr, context)                                                           \
  do {                                                                                        \
    auto&& vesk_try_r_ = (expr);                                                              \
    if (!vesk_try_r_) return ::vesk::fail(::vesk::wrapError((context), vesk_try_r_.error())); \
  } while (0)
