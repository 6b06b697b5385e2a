// The command line and the GUI's panels build one job for one choice.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cli/optimize_options.h"
#include "guiutil/panel_values.h"

namespace vesk::cli {
namespace {

using guiutil::PanelState;

// Each row's arguments get "photo.jpg" appended and go through parseOptimizeArgs, while its lambda
// edits a default-constructed PanelState. Both the settings and the operations must then be equal.
// The "defaults" row pins that no arguments and untouched panels give the same job.
TEST(OptimizeSettings, SameJobAsThePanels) {
  struct Row {
    const char* name;
    std::vector<std::string> args;  // before the path
    std::function<void(PanelState&)> panels;
  };
  const std::vector<Row> rows = {
      {"defaults", {}, [](PanelState&) {}},
      {"manual JPEG",
       {"--format", "jpeg", "--quality", "62", "--no-progressive", "--greyscale", "--subsample", "444"},
       [](PanelState& p) {
         p.Format = "jpeg";
         p.Mode = "manual";
         p.JPEGQuality = p.WebPQuality = p.AVIFQuality = 62;  // one --quality sets all three
         p.JPEGProgressive = false;
         p.JPEGGreyscale = true;
         // The row pins that "--subsample 444" on the command line gives the same job as the panel
         // value "2".
         p.JPEGSubsample = "2";
       }},
      {"manual WebP with a palette",
       {"--webp-mode", "near_lossless", "--webp-effort", "3", "--colors", "64", "--dither", "--quant-effort",
        "4"},
       [](PanelState& p) {
         // The row has no --format, so the parser must reach the webp format and manual mode from
         // the WebP options alone for the jobs to match.
         p.Format = "webp";
         p.Mode = "manual";
         p.WebPMode = "near_lossless";
         p.WebPEffort = 3;
         p.QuantizationOn = p.QuantDither = true;
         p.QuantColors = "64";
         p.QuantEffort = 4;
       }},
      {"manual PNG",
       {"--format=png", "--png-compressor", "standard", "--png-filter", "4", "--png-effort", "high",
        "--colors", "16"},
       [](PanelState& p) {
         p.Format = "png";
         p.Mode = "manual";
         p.PNGCompressor = "standard";
         p.PNGFilter = "4";
         // The named effort "high" must give the same job as the panel's numeric effort 4.
         p.PNGEffort = 4;
         p.QuantizationOn = true;
         p.QuantColors = "16";
       }},
      {"automatic preset",
       {"--format", "original", "--mode", "hq", "--strategy", "accurate", "--effort", "low"},
       [](PanelState& p) {
         p.Format = "original";
         // "--mode hq" must match the panel mode "auto_hq", and "--effort low" must match
         // AutoEffort 0.
         p.Mode = "auto_hq";
         p.Strategy = "accurate";
         p.AutoEffort = 0;
       }},
      {"files, metadata, transparency and pixels",
       {"--out",
        "/tmp/out",
        "--if-exists",
        "replace",
        "--backup",
        "--replace-other-format",
        "--keep-dates",
        "--prefix",
        " web_",
        "--suffix",
        "-s",
        "--strip",
        "exif,icc",
        "--transparency",
        "blend",
        "--background",
        "1,2,3",
        "--no-animation",
        "--rotate",
        "270",
        "--flip",
        "hv",
        "--crop-ratio",
        "16:9",
        "--crop-orientation",
        "portrait",
        "--resize",
        "50%",
        "--resize-filter",
        "mitchell"},
       [](PanelState& p) {
         p.Destination = "/tmp/out";
         p.IfExists = "replace";
         p.BackupOriginals = p.ReplaceOtherFormat = p.KeepDateTime = true;
         p.Prefix = " web_";
         p.Suffix = "-s";
         // "--strip exif,icc" is matched by clearing only the XMP, IPTC and other flags, so EXIF
         // and ICC removal stay as PanelState sets them by default.
         p.RemoveXMP = p.RemoveIPTC = p.RemoveOther = false;
         p.Transparency = "blend";
         p.BackgroundR = 1;
         p.BackgroundG = 2;
         p.BackgroundB = 3;
         p.AnimationRemove = true;
         p.RotateFlipOn = p.CropOn = p.ResizeOn = true;
         // "--flip hv" sets both flips, and the angle comes from "--rotate 270".
         p.RotateFlip = {.Angle = 270, .FlipH = true, .FlipV = true};
         p.Crop = {.Ratio = "16:9", .Orientation = "portrait"};
         // "--resize 50%" becomes the same percentage for both width and height, with Percent set.
         p.Resize = {.Width = 50, .Height = 50, .Percent = true, .Filter = "mitchell"};
       }},
      {"an exact area",
       {"--crop", "10,20,300,0", "--if-exists", "skip"},
       [](PanelState& p) {
         // The command line's "skip" must give the same job as the panel's "dont_replace".
         p.IfExists = "dont_replace";
         p.CropOn = true;
         // The argument's fourth number, 0, has no field here; Height takes whatever the struct
         // gives a member left out of a designated initializer.
         p.Crop = {.Mode = "area", .Left = 10, .Top = 20, .Width = 300};
       }},
  };
  for (const Row& r : rows) {
    OptimizeOptions o;
    // The rows are const, so the path is appended to a copy, after the options as the command line
    // expects.
    std::vector<std::string> args = r.args;
    args.push_back("photo.jpg");
    // An empty result means the arguments parsed; ASSERT stops the whole test at the first row
    // that fails to parse, labelled by its name.
    ASSERT_EQ(parseOptimizeArgs(args, o), "") << r.name;
    PanelState p;
    r.panels(p);
    EXPECT_EQ(o.settings, guiutil::settingsFromPanels(p)) << r.name;
    EXPECT_EQ(o.ops, guiutil::operationsFromPanels(p)) << r.name;
  }
}

}  // namespace
}  // namespace vesk::cli
