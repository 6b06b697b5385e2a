#include "pipeline/model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/strings.h"

namespace vesk::pipeline {
namespace {

TEST(Model, NeedsDestructiveConfirm) {
  struct Row {
    std::string ifExists;
    bool backup, del, want;
  };
  for (const Row& r : std::vector<Row>{{"replace", true, false, false},
                                       {"replace", false, false, true},
                                       {"", false, true, true},
                                       {"", true, true, true},
                                       {"replace", true, true, true},
                                       {"", false, false, false},
                                       {"unique_name", false, false, false},
                                       {"Replace", false, false, false}}) {
    FileHandling f{.IfExists = r.ifExists, .DeleteOriginals = r.del, .BackupOriginals = r.backup};
    EXPECT_EQ(f.NeedsDestructiveConfirm(), r.want)
        << r.ifExists << " backup=" << r.backup << " del=" << r.del;
    EXPECT_EQ(f.Replaces(), r.ifExists == "replace");
  }
}

TEST(Model, ResolveMode) {
  using imaging::AutoPreset;
  struct Row {
    std::string mode;
    bool automatic;
    AutoPreset preset;
  };
  for (const Row& r : std::vector<Row>{{"manual", false, AutoPreset::Standard},
                                       {"auto_lossless", true, AutoPreset::Lossless},
                                       {"auto_hq", true, AutoPreset::HQ},
                                       {"auto_normal", true, AutoPreset::Standard},
                                       {"auto", true, AutoPreset::Standard},
                                       {"", true, AutoPreset::Standard},
                                       {"auto_eco1", true, AutoPreset::Eco1},
                                       {"auto_eco2", true, AutoPreset::Eco2}}) {
    auto got = resolveMode(r.mode);
    ASSERT_TRUE(got) << r.mode;
    EXPECT_EQ(*got, (ResolvedMode{r.automatic, r.preset})) << r.mode;
  }
  for (std::string bad : {"Manual", "auto_eco3", " auto"}) {
    auto got = resolveMode(bad);
    ASSERT_FALSE(got) << bad;
    EXPECT_EQ(got.error().text, "unknown mode " + quote(bad));
  }
}

TEST(Model, SettingsStrategyAndEffortFallBack) {
  Settings s;
  EXPECT_EQ(s.StrategyValue(), imaging::QualityStrategy::Basic);
  EXPECT_EQ(s.AutoEffortValue(), imaging::CompressionEffort::Balanced);
  s.Strategy = "enhanced";
  s.AutoEffort = "high";
  EXPECT_EQ(s.StrategyValue(), imaging::QualityStrategy::Enhanced);
  EXPECT_EQ(s.AutoEffortValue(), imaging::CompressionEffort::High);
  s.Strategy = "Enhanced";  // unparsable: encodes as basic without an error
  s.AutoEffort = "max";
  EXPECT_EQ(s.StrategyValue(), imaging::QualityStrategy::Basic);
  EXPECT_EQ(s.AutoEffortValue(), imaging::CompressionEffort::Balanced);
}

// Records are values: a copied item is independent of the original.
TEST(Model, ItemsCopyAsValues) {
  Item a{.Index = 3, .Source = "/x/a.png"};
  Variant v;
  v.Settings.Format = "webp";
  v.Settings.WebP.Quality = 80;
  v.Operations.push_back(Operation{.Name = "rotate", .Rotate = {.Angle = -90}});
  a.Variants.push_back(v);
  Item b = a;
  b.Variants[0].Settings.WebP.Quality = 50;
  b.Variants[0].Operations[0].Rotate.Angle = 90;
  EXPECT_EQ(a.Variants[0].Settings.WebP.Quality, 80);
  EXPECT_EQ(a.Variants[0].Operations[0].Rotate.Angle.Normalize(), 270);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace vesk::pipeline
