#pragma once
// Errors are values: a Result holds either a value or an Error whose text is
// an English diagnostic, with each layer's context in front ("ctx: cause"),
// and whose kind says what callers may act on. Nothing here throws;
// exceptions never cross a module, thread or C boundary.
#include <cerrno>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace vesk {

// What a caller may tell apart without reading the text: a stop the user
// asked for, and the file-system conditions shown differently from other
// failures. Context added on the way up keeps the kind.
enum class ErrorKind : std::uint8_t { Failed, Cancelled, NotFound, NoSpace, Permission };

struct Error {
  std::string text;
  ErrorKind kind = ErrorKind::Failed;

  Error() = default;
  explicit Error(std::string t) : text(std::move(t)) {}
  Error(ErrorKind k, std::string t) : text(std::move(t)), kind(k) {}
  const std::string& message() const { return text; }
  bool is(ErrorKind k) const { return kind == k; }
  bool operator==(const Error&) const = default;
};

// The kind an errno value stands for; Failed for the rest.
constexpr ErrorKind errnoKind(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return ErrorKind::NotFound;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ErrorKind::NoSpace;
    case EACCES:
    case EPERM:
    case EROFS:
      return ErrorKind::Permission;
    default:
      return ErrorKind::Failed;
  }
}

// An error of a failed system call: the text, of the kind err stands for.
inline Error systemError(int err, std::string text) { return Error(errnoKind(err), std::move(text)); }

// A value or an Error. Ignoring one is a compile warning: a failure must be
// handled, returned or explicitly dropped with (void).
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
  Result(std::expected<T, Error> e) : std::expected<T, Error>(std::move(e)) {}  // NOLINT: monadic results
};
using Status = Result<void>;

// An error result with the given text.
inline std::unexpected<Error> fail(std::string text) {
  return std::unexpected<Error>(Error(std::move(text)));
}
inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }

// "context: cause", of the cause's kind; the context alone when the cause's
// text is empty.
inline Error wrapError(std::string_view context, const Error& cause) {
  if (cause.text.empty()) return Error(cause.kind, std::string(context));
  std::string t;
  t.reserve(context.size() + 2 + cause.text.size());
  t.append(context).append(": ").append(cause.text);
  return Error(cause.kind, std::move(t));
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
