/*
 * Translates the stored texts of Mode and ExistsPolicy to their enumerators and back, turns a Mode
 * into its automatic flag and preset, and prints an Operation as one line of text. Each parser and
 * its toString walk the same constant table, so a spelling added to a table is both accepted and
 * produced. Nothing here keeps state; each function reads only its arguments and the tables.
 */
#include "pipeline/model.h"

#include <charconv>

#include "base/strings.h"

namespace vesk::pipeline {

namespace {

struct ModeSpelling {
  Mode mode;
  std::string_view text;
};
// One row per enumerator: ParseMode matches on the text column and toString on the mode column, so
// each spelling and each mode must appear only once.
constexpr ModeSpelling kModes[] = {
    {Mode::Manual, "manual"},          {Mode::AutoLossless, "auto_lossless"}, {Mode::AutoHQ, "auto_hq"},
    {Mode::AutoNormal, "auto_normal"}, {Mode::AutoEco1, "auto_eco1"},         {Mode::AutoEco2, "auto_eco2"},
};

struct PolicySpelling {
  ExistsPolicy policy;
  std::string_view text;
};
constexpr PolicySpelling kPolicies[] = {
    {ExistsPolicy::Skip, ""}, {ExistsPolicy::Replace, "replace"}, {ExistsPolicy::UniqueName, "unique_name"}};

}  // namespace

vesk::Result<Mode> ParseMode(std::string_view text) {
  // These two aliases are accepted but toString never produces them, so a stored "auto" is read
  // back and then written again as "auto_normal".
  if (text.empty() || text == "auto") return Mode::AutoNormal;
  for (const ModeSpelling& m : kModes)
    if (m.text == text) return m.mode;
  return fail(sformat("unknown mode %s", quote(text).c_str()));
}

std::string_view toString(Mode m) {
  for (const ModeSpelling& s : kModes)
    if (s.mode == m) return s.text;
  return "auto_normal";
}

ResolvedMode resolveMode(Mode mode) {
  using imaging::AutoPreset;
  switch (mode) {
    case Mode::Manual:
      return {false, AutoPreset::Standard};
    case Mode::AutoLossless:
      return {true, AutoPreset::Lossless};
    case Mode::AutoHQ:
      return {true, AutoPreset::HQ};
    case Mode::AutoEco1:
      return {true, AutoPreset::Eco1};
    case Mode::AutoEco2:
      return {true, AutoPreset::Eco2};
    // AutoNormal breaks out to the final return, which also catches values outside the
    // enumeration; both give {true, Standard}.
    case Mode::AutoNormal:
      break;
  }
  return {true, AutoPreset::Standard};
}

vesk::Result<ExistsPolicy> ParseExistsPolicy(std::string_view text) {
  for (const PolicySpelling& p : kPolicies)
    if (p.text == text) return p.policy;
  return fail("unknown if_exists policy " + quote(text));
}

std::string_view toString(ExistsPolicy p) {
  for (const PolicySpelling& s : kPolicies)
    if (s.policy == p) return s.text;
  return "";
}

namespace {

const char* boolText(bool b) { return b ? "true" : "false"; }

// The shortest decimal that reads back as the same double.
std::string shortestDouble(double v) {
  // to_chars writes no terminator; r.ptr marks the end of the digits, so the string is built from
  // that range.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace

std::string Operation::String() const {
  if (Name == kOpRotate) return sformat("%s{Angle:%d}", Name.c_str(), Rotate.Angle.Normalize());
  if (Name == kOpResample) {
    const ResampleParams& p = Resample;
    // Filter prints as its enumerator's integer, as Direction does below, so renumbering either
    // enum changes these texts and every key built from them.
    return sformat("%s{Width:%d Height:%d Percent:%s KeepAspect:%s AllowUpscale:%s Filter:%d}", Name.c_str(),
                   p.Width, p.Height, boolText(p.Percent), boolText(p.KeepAspect), boolText(p.AllowUpscale),
                   static_cast<int>(p.Filter));
  }
  if (Name == kOpCenteredCrop) {
    // shortestDouble keeps the ratio short and exact, e.g. 1.5 prints as "1.5" where %f would
    // print "1.500000".
    return sformat("%s{Ratio:%s MatchOrientation:%s}", Name.c_str(),
                   shortestDouble(CenteredCrop.Ratio).c_str(), boolText(CenteredCrop.MatchOrientation));
  }
  if (Name == kOpCrop) {
    return sformat("%s{Left:%d Top:%d Width:%d Height:%d}", Name.c_str(), Crop.Left, Crop.Top, Crop.Width,
                   Crop.Height);
  }
  if (Name == kOpFlip) return sformat("%s{Direction:%d}", Name.c_str(), static_cast<int>(Flip.Direction));
  return Name;
}

}  // namespace vesk::pipeline
