/*
 * Tests Result's error propagation with added context, the errno-to-ErrorKind mapping and its
 * survival through wrapError, and the quote, sformat and DEBUG value helpers.
 */
#include "base/result.h"

#include <gtest/gtest.h>

#include "base/log.h"
#include "base/strings.h"

namespace vesk {
namespace {

// Odd values fail, so quarter can fail at either of its two halvings.
Result<int> half(int v) {
  if (v % 2) return fail(sformat("odd value %d", v));
  return v / 2;
}

Result<int> quarter(int v) {
  auto h = half(v);
  // Only h's failure gets the prefix. The second halving's error passes through bare: 6 halves to
  // 3, which is odd, giving "odd value 3".
  VESK_TRY_CTX(h, "failed to quarter");
  return half(*h);
}

TEST(Result, ContextIsPrefixed) {
  EXPECT_EQ(*quarter(8), 2);
  EXPECT_EQ(quarter(3).error().text, "failed to quarter: odd value 3");
  EXPECT_EQ(quarter(6).error().text, "odd value 3");
  // Wrapping an empty message yields just the context, with no trailing separator.
  EXPECT_EQ(wrapError("ctx", Error("")).text, "ctx");
}

TEST(Result, KindsFromErrnoSurviveContext) {
  struct Row {
    int err;
    ErrorKind kind;
  } rows[] = {
      {ENOENT, ErrorKind::NotFound},  {ENOTDIR, ErrorKind::NotFound},  {ENOSPC, ErrorKind::NoSpace},
      {EDQUOT, ErrorKind::NoSpace},   {EACCES, ErrorKind::Permission}, {EROFS, ErrorKind::Permission},
      {EPERM, ErrorKind::Permission}, {EIO, ErrorKind::Failed},        {0, ErrorKind::Failed},
  };
  // Each kind must survive wrapError, whether the error came from systemError or was built
  // directly. EIO and errno 0 both map to Failed.
  for (const Row& r : rows) {
    const Error e = systemError(r.err, "write x");
    EXPECT_EQ(e.kind, r.kind) << r.err;
    EXPECT_EQ(wrapError("save", e).kind, r.kind) << r.err;
    EXPECT_EQ(wrapError("save", Error(r.kind, "")).kind, r.kind) << r.err;
  }
  EXPECT_EQ(Error("plain").kind, ErrorKind::Failed);
  Result<int> r = fail(Error(ErrorKind::Cancelled, "stopped"));
  EXPECT_TRUE(r.error().is(ErrorKind::Cancelled));
}

TEST(Strings, QuoteEscapesLikeQ) {
  EXPECT_EQ(quote("a b"), "\"a b\"");
  EXPECT_EQ(quote("x\"y\\z\n\t\x01"), "\"x\\\"y\\\\z\\n\\t\\x01\"");
  // UTF-8 bytes outside ASCII pass through unescaped, while control bytes become \x escapes.
  EXPECT_EQ(quote("café"), "\"café\"");
}

TEST(Strings, FormatLongOutput) {
  // Output well past a small fixed buffer must come back whole.
  std::string big(1000, 'a');
  EXPECT_EQ(sformat("%s-%d", big.c_str(), 7), big + "-7");
}

TEST(Log, DebugSwitchValues) {
  // Values are trimmed and matched without case; "2" and "enable" count as off.
  for (const char* on : {"1", "on", " YES ", "True\n"}) EXPECT_TRUE(log::parseDebugValue(on)) << on;
  for (const char* off : {"", "0", "off", "no", "enable", "2"})
    EXPECT_FALSE(log::parseDebugValue(off)) << off;
}

}  // namespace
}  // namespace vesk
