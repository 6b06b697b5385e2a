/*
 * Tests for the pipeline's settings records: which file-handling combinations call for a
 * destructive-action confirmation, how mode and if-exists policy texts parse and print back, and
 * that items copy as independent values. Each check is table-driven, and the row's inputs are
 * streamed into the failure message so a broken row can be identified.
 */
#include "pipeline/model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/strings.h"

namespace vesk::pipeline {
namespace {

TEST(Model, NeedsDestructiveConfirm) {
  struct Row {
    ExistsPolicy ifExists;
    // Brace-initialised in the order backup, del, want, which differs from the designated order
    // used when building FileHandling below.
    bool backup, del, want;
  };
  using enum ExistsPolicy;
  // The rows show the rule: deleting originals always needs confirmation, even with a backup,
  // while Replace needs it only when originals are not backed up; Skip and UniqueName without
  // deletion never do.
  for (const Row& r : std::vector<Row>{{Replace, true, false, false},
                                       {Replace, false, false, true},
                                       {Skip, false, true, true},
                                       {Skip, true, true, true},
                                       {Replace, true, true, true},
                                       {Skip, false, false, false},
                                       {UniqueName, false, false, false},
                                       {UniqueName, false, true, true}}) {
    FileHandling f{.IfExists = r.ifExists, .DeleteOriginals = r.del, .BackupOriginals = r.backup};
    EXPECT_EQ(f.NeedsDestructiveConfirm(), r.want)
        << toString(r.ifExists) << " backup=" << r.backup << " del=" << r.del;
    // Replaces() is true only for the Replace policy, whatever the delete and backup flags.
    EXPECT_EQ(f.Replaces(), r.ifExists == Replace);
  }
}

// The stored spellings read back as the values they were written from, and
// the records' defaults are those of an empty stored text.
TEST(Model, ModeAndPolicySpellings) {
  using imaging::AutoPreset;
  struct Row {
    std::string text;
    Mode mode;
    bool automatic;
    AutoPreset preset;
  };
  // Both "auto" and "" parse as AutoNormal, so the round trip below goes through the mode's own
  // spelling rather than the row text.
  for (const Row& r : std::vector<Row>{{"manual", Mode::Manual, false, AutoPreset::Standard},
                                       {"auto_lossless", Mode::AutoLossless, true, AutoPreset::Lossless},
                                       {"auto_hq", Mode::AutoHQ, true, AutoPreset::HQ},
                                       {"auto_normal", Mode::AutoNormal, true, AutoPreset::Standard},
                                       {"auto", Mode::AutoNormal, true, AutoPreset::Standard},
                                       {"", Mode::AutoNormal, true, AutoPreset::Standard},
                                       {"auto_eco1", Mode::AutoEco1, true, AutoPreset::Eco1},
                                       {"auto_eco2", Mode::AutoEco2, true, AutoPreset::Eco2}}) {
    auto got = ParseMode(r.text);
    EXPECT_EQ(got, r.mode) << r.text;
    EXPECT_EQ(ParseMode(toString(r.mode)), r.mode) << r.text;
    // resolveMode splits a mode into an automatic flag and a preset; Manual gives automatic false
    // with the Standard preset, the same preset as AutoNormal.
    EXPECT_EQ(resolveMode(r.mode), (ResolvedMode{r.automatic, r.preset})) << r.text;
  }
  EXPECT_EQ(Settings{}.Mode, *ParseMode(""));
  // Parsing is case-sensitive and does not trim, so "Manual" and " auto" fail; the error quotes
  // the input as given.
  for (std::string bad : {"Manual", "auto_eco3", " auto", "standard"}) {
    auto got = ParseMode(bad);
    EXPECT_FALSE(got) << bad;
    if (!got) {
      EXPECT_EQ(got.error().text, "unknown mode " + quote(bad));
    }
  }

  for (ExistsPolicy p : {ExistsPolicy::Skip, ExistsPolicy::Replace, ExistsPolicy::UniqueName})
    EXPECT_EQ(ParseExistsPolicy(toString(p)), p) << toString(p);
  // Skip prints as the empty string, which is why an empty stored text yields the FileHandling
  // default.
  EXPECT_EQ(toString(ExistsPolicy::Skip), "");
  EXPECT_EQ(toString(ExistsPolicy::UniqueName), "unique_name");
  EXPECT_EQ(FileHandling{}.IfExists, *ParseExistsPolicy(""));
  for (std::string bad : {"overwrite", "Replace", "unique"}) {
    auto got = ParseExistsPolicy(bad);
    EXPECT_FALSE(got) << bad;
    if (!got) {
      EXPECT_EQ(got.error().text, "unknown if_exists policy " + quote(bad));
    }
  }
}

// Records are values: a copied item is independent of the original.
TEST(Model, ItemsCopyAsValues) {
  Item a{.Index = 3, .Source = "/x/a.png"};
  Variant v;
  v.Settings.Format = "webp";
  v.Settings.WebP.Quality = 80;
  v.Operations.push_back(Operation{.Name = "rotate", .Rotate = {.Angle = -90}});
  a.Variants.push_back(v);
  // The copy is changed through nested vectors so that any shared storage would show up in the
  // original.
  Item b = a;
  b.Variants[0].Settings.WebP.Quality = 50;
  b.Variants[0].Operations[0].Rotate.Angle = 90;
  EXPECT_EQ(a.Variants[0].Settings.WebP.Quality, 80);
  // The original keeps -90, which normalises to 270.
  EXPECT_EQ(a.Variants[0].Operations[0].Rotate.Angle.Normalize(), 270);
  // Equality compares nested contents, so the changed copy differs from the original.
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace vesk::pipeline
