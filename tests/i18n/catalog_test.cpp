/*
 * Tests the message catalogs built into the program and the loader that serves them. Each
 * active.*.toml is read from the Qt resources and checked for four things. It must hold exactly
 * the identifiers in kRequiredIds. Its templates may use only the fields in kAllFields. It must
 * have the plural forms its language needs. It must keep the English markup as markupOf reads it.
 * The Shipped fixture clears the locale environment and initialises the loader before each test,
 * then resets it after. The last test checks that Qt's own dialog texts are answered from the
 * catalog through the Qt translator.
 */
#include "i18n/catalog.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "i18n/i18n.h"
#include "i18n/locale.h"
#include "i18n/qt_translator.h"
#include "locale_env.h"
#include "pipeline/item.h"

namespace vesk::i18n {
namespace {

// Every message identifier the program uses; each catalog holds exactly these.
// clang-format off
const std::vector<std::string> kRequiredIds = {
    "About.Action", "About.Close", "About.CopyVersionInfo", "About.Version", "Action.AddFolder",
    "Action.AddFolderRecursive", "Action.AddFolderRecursiveTooltip", "Action.AddFolderTooltip",
    "Action.AddImages", "Action.AppSettings", "Action.Back", "Action.Browse", "Action.Cancel",
    "Action.Clear", "Action.Download", "Action.Help", "Action.ImportClipboard", "Action.Operations",
    "Action.Optimize", "Action.Preview", "Action.PreviewAuto", "Action.PreviewAuto.Tooltip",
    "Action.RemoveSelected", "Action.Save", "Action.Save.Tooltip", "Action.SwapHold",
    "Action.UseSelectedFileFolder", "AppSettings.CheckForUpdates", "AppSettings.Close",
    "AppSettings.Language", "AppSettings.Theme", "AppSettings.Theme.Dark", "AppSettings.Theme.Light",
    "AppSettings.Theme.System", "AppSettings.Title", "ColorDialog.AddCustom", "ColorDialog.Alpha",
    "ColorDialog.BasicColors", "ColorDialog.Blue", "ColorDialog.CustomColors", "ColorDialog.Green",
    "ColorDialog.HTML", "ColorDialog.Hue", "ColorDialog.PickScreen", "ColorDialog.PickScreenHint",
    "ColorDialog.Red", "ColorDialog.Saturation", "ColorDialog.Title", "ColorDialog.Value",
    "Column.HeaderTooltip", "Column.Name", "Column.OutputSize", "Column.Path", "Column.Saved",
    "Column.Size", "Column.Status", "Combo.Format.AVIF", "Combo.Format.GIF", "Combo.Format.JPEG",
    "Combo.Format.Optimal", "Combo.Format.Original", "Combo.Format.PNG", "Combo.Format.WEBP",
    "Combo.JPEG.Subsample.Auto", "Combo.JPEG.Subsample.Off", "Combo.JPEG.Subsample.On", "Combo.Mode.Manual",
    "Combo.PNG.Compressor.Advanced", "Combo.PNG.Compressor.Standard", "Combo.PNG.Filter.All",
    "Combo.PNG.Filter.Auto", "Combo.PNG.Filter.Avg", "Combo.PNG.Filter.None", "Combo.PNG.Filter.Paeth",
    "Combo.PNG.Filter.Sub", "Combo.PNG.Filter.Up", "Combo.Preset.Eco1", "Combo.Preset.Eco2",
    "Combo.Preset.HQ", "Combo.Preset.Lossless", "Combo.Preset.Standard", "Combo.Strategy.Accurate",
    "Combo.Strategy.Accurate.Tooltip", "Combo.Strategy.Basic", "Combo.Strategy.Basic.Tooltip",
    "Combo.Strategy.Enhanced", "Combo.Strategy.Enhanced.Tooltip", "Combo.WebP.Lossless", "Combo.WebP.Lossy",
    "Combo.WebP.NearLossless", "Compare.ActualSizeTooltip", "Compare.AnimationDownscaled",
    "Compare.BitDepth", "Compare.BytesTooltip", "Compare.BytesTooltipIncrease",
    "Compare.BytesTooltipReduction", "Compare.DecodeFailed", "Compare.Failed", "Compare.FitTooltip",
    "Compare.Info.Animation", "Compare.Info.Attribute", "Compare.Info.BitDepth", "Compare.Info.Calculate",
    "Compare.Info.Calculate.Tooltip", "Compare.Info.Calculating", "Compare.Info.Close",
    "Compare.Info.Color", "Compare.Info.Color.CMYK", "Compare.Info.Color.Gray",
    "Compare.Info.Color.GrayAlpha", "Compare.Info.Color.Palette", "Compare.Info.Color.RGB",
    "Compare.Info.Color.RGBA", "Compare.Info.Dimensions", "Compare.Info.DimensionsValue",
    "Compare.Info.EXIF", "Compare.Info.Format", "Compare.Info.Frames", "Compare.Info.ICC",
    "Compare.Info.IPTC", "Compare.Info.No", "Compare.Info.Other", "Compare.Info.Score", "Compare.Info.Size",
    "Compare.Info.Title", "Compare.Info.Transparency", "Compare.Info.Transparency.Alpha",
    "Compare.Info.Transparency.Simple", "Compare.Info.Unavailable", "Compare.Info.VisualSimilarity",
    "Compare.Info.VisualSimilarity.Tooltip", "Compare.Info.XMP", "Compare.Info.Yes", "Compare.InfoTooltip",
    "Compare.Optimized", "Compare.Original", "Compare.Preparing", "Compare.SourceChanged",
    "Compare.SwapTooltip", "Dialog.AddFolderTitle", "Dialog.AddImagesFilterAll", "Dialog.AddImagesTitle",
    "Dialog.AllFiles", "Dialog.ChooseDestination", "Dialog.ClipboardImportBody",
    "Dialog.ClipboardImportTitle", "Dialog.DestinationRequiredBody", "Dialog.DestinationRequiredTitle",
    "Dialog.DestructiveAbort", "Dialog.DestructiveConfirm", "Dialog.DestructiveConfirmBody",
    "Dialog.DestructiveConfirmTitle", "Dialog.DropFolder.Body", "Dialog.DropFolder.FolderOnly",
    "Dialog.DropFolder.IncludeSubfolders", "Dialog.DropFolder.Title", "Dialog.FolderNotFoundBody",
    "Dialog.FolderNotFoundTitle", "Dialog.ImageNotFoundBody", "Dialog.ImageNotFoundTitle",
    "Dialog.InvalidDestinationBody", "Dialog.InvalidDestinationTitle", "Dialog.OptimizeSummary.Breakdown",
    "Dialog.OptimizeSummary.Close", "Dialog.OptimizeSummary.Counts", "Dialog.OptimizeSummary.ElapsedH",
    "Dialog.OptimizeSummary.ElapsedHM", "Dialog.OptimizeSummary.ElapsedM",
    "Dialog.OptimizeSummary.ElapsedMS", "Dialog.OptimizeSummary.ElapsedS",
    "Dialog.OptimizeSummary.ElapsedTime", "Dialog.OptimizeSummary.Errors",
    "Dialog.OptimizeSummary.FailedSuffix", "Dialog.OptimizeSummary.ImagesProcessed",
    "Dialog.OptimizeSummary.Increase", "Dialog.OptimizeSummary.LegendNotOptimized",
    "Dialog.OptimizeSummary.LegendOptimized", "Dialog.OptimizeSummary.LegendRemaining",
    "Dialog.OptimizeSummary.LegendSaved", "Dialog.OptimizeSummary.OriginalsKept",
    "Dialog.OptimizeSummary.Other", "Dialog.OptimizeSummary.Percent", "Dialog.OptimizeSummary.SavedValue",
    "Dialog.OptimizeSummary.SizeIncreased", "Dialog.OptimizeSummary.SizeIncreasedTip",
    "Dialog.OptimizeSummary.SkippedSuffix", "Dialog.OptimizeSummary.SubtitleFailed",
    "Dialog.OptimizeSummary.SubtitleOk", "Dialog.OptimizeSummary.SubtitleWarning",
    "Dialog.OptimizeSummary.Successful", "Dialog.OptimizeSummary.Title",
    "Dialog.OptimizeSummary.TotalSavings", "Dialog.OptimizeSummary.WarningSuffix",
    "Dialog.OptimizeSummary.Warnings", "Dialog.SaveFailedBody", "Dialog.SaveFailedTitle",
    "Dialog.SaveImageTitle", "Filter.All", "Filter.Option", "Filter.SearchPlaceholder", "Filter.Successful",
    "Help.CheckForUpdates", "Help.Feedback", "Help.GoToDownloadPage", "Help.NotNow",
    "Help.ReadReleaseAnnouncement", "Help.SoftwareUpdate", "Help.UpdateAvailable", "Help.UpdateError",
    "Help.UpdateLatest", "Help.UpdateReady", "Help.UpdatesAvailable", "Help.UpdatesUnavailable", "Help.WhatsNew", "Help.WhatsNewIn",
    "Operations.AdjustColors", "Operations.Crop", "Operations.Enable.Tooltip", "Operations.Quantization",
    "Operations.Remove.Tooltip", "Operations.Resize", "Operations.RotateFlip", "Progress.Compressing",
    "Progress.Decoding", "Progress.Encoding", "Progress.Loading", "Progress.Optimizing",
    "Settings.Animation.Keep", "Settings.Animation.Remove", "Settings.Animation.Remove.Tooltip",
    "Settings.Animation.Title", "Settings.AutoMode.Title", "Settings.Crop.Area",
    "Settings.Crop.Area.Tooltip", "Settings.Crop.Auto", "Settings.Crop.Centered",
    "Settings.Crop.Centered.Tooltip", "Settings.Crop.Height", "Settings.Crop.Height.Tooltip",
    "Settings.Crop.Left", "Settings.Crop.Left.Tooltip", "Settings.Crop.Orient.Auto.Tooltip",
    "Settings.Crop.Orient.Landscape.Tooltip", "Settings.Crop.Orient.Portrait.Tooltip",
    "Settings.Crop.Ratio", "Settings.Crop.Ratio.16x10.Tooltip", "Settings.Crop.Ratio.16x9.Tooltip",
    "Settings.Crop.Ratio.21x9.Tooltip", "Settings.Crop.Ratio.2x1.Tooltip",
    "Settings.Crop.Ratio.3x2.Tooltip", "Settings.Crop.Ratio.4x3.Tooltip", "Settings.Crop.Ratio.5x4.Tooltip",
    "Settings.Crop.Ratio.7x5.Tooltip", "Settings.Crop.Ratio.Custom", "Settings.Crop.Ratio.Custom.Tooltip",
    "Settings.Crop.Ratio.Height.Tooltip", "Settings.Crop.Ratio.Square",
    "Settings.Crop.Ratio.Square.Tooltip", "Settings.Crop.Ratio.Width.Tooltip", "Settings.Crop.Title",
    "Settings.Crop.Top", "Settings.Crop.Top.Tooltip", "Settings.Crop.Width", "Settings.Crop.Width.Tooltip",
    "Settings.Destination", "Settings.Destination.Custom", "Settings.Destination.Custom.Tooltip",
    "Settings.Destination.Original", "Settings.Destination.Original.Tooltip",
    "Settings.DestinationPlaceholder", "Settings.Effort", "Settings.Effort.Balanced",
    "Settings.Effort.High", "Settings.Effort.Low", "Settings.Effort.Tooltip", "Settings.Encode.AVIF.Effort",
    "Settings.Encode.AVIF.Lossless", "Settings.Encode.AVIF.Quality", "Settings.Encode.AVIF.Title",
    "Settings.Encode.GIF.KeepDuplicateFrames", "Settings.Encode.GIF.KeepDuplicateFrames.Tooltip",
    "Settings.Encode.GIF.Title", "Settings.Encode.JPEG.Greyscale", "Settings.Encode.JPEG.Progressive",
    "Settings.Encode.JPEG.Quality", "Settings.Encode.JPEG.Subsample", "Settings.Encode.JPEG.Title",
    "Settings.Encode.PNG.Compressor", "Settings.Encode.PNG.Filter", "Settings.Encode.PNG.Title",
    "Settings.Encode.WebP.Effort", "Settings.Encode.WebP.Mode", "Settings.Encode.WebP.Quality",
    "Settings.Encode.WebP.Title", "Settings.FileHandling.BackupOriginals",
    "Settings.FileHandling.DeleteOriginals", "Settings.FileHandling.DontReplace",
    "Settings.FileHandling.DontReplace.Tooltip", "Settings.FileHandling.IfExists",
    "Settings.FileHandling.KeepDateTime", "Settings.FileHandling.Prefix",
    "Settings.FileHandling.Prefix.Placeholder", "Settings.FileHandling.Prefix.Tooltip",
    "Settings.FileHandling.Replace", "Settings.FileHandling.Replace.Tooltip",
    "Settings.FileHandling.ReplaceOtherFormat", "Settings.FileHandling.ReplaceOtherFormat.Tooltip",
    "Settings.FileHandling.Suffix", "Settings.FileHandling.Suffix.Placeholder",
    "Settings.FileHandling.Suffix.Tooltip", "Settings.FileHandling.Title",
    "Settings.FileHandling.UniqueName", "Settings.FileHandling.UniqueName.Tooltip",
    "Settings.Handling.Tooltip", "Settings.Metadata.RemoveEXIF", "Settings.Metadata.RemoveICC",
    "Settings.Metadata.RemoveIPTC", "Settings.Metadata.RemoveOther", "Settings.Metadata.RemoveXMP",
    "Settings.Metadata.Title", "Settings.OperatingMode", "Settings.OutputFormat", "Settings.Preset.Button",
    "Settings.Preset.Default", "Settings.Preset.LastUsed", "Settings.QualityStrategy",
    "Settings.QualityStrategy.Tooltip", "Settings.Quantization.Colors", "Settings.Quantization.Dithering",
    "Settings.Quantization.Effort", "Settings.Quantization.Title", "Settings.Resize.AllowUpscale",
    "Settings.Resize.Filter", "Settings.Resize.Filter.Bilinear", "Settings.Resize.Filter.Bilinear.Tooltip",
    "Settings.Resize.Filter.Cubic", "Settings.Resize.Filter.Cubic.Tooltip",
    "Settings.Resize.Filter.Lanczos3.Tooltip", "Settings.Resize.Filter.MKS2013.Tooltip",
    "Settings.Resize.Filter.MKS2021.Tooltip", "Settings.Resize.Filter.Mitchell.Tooltip",
    "Settings.Resize.Filter.Nearest", "Settings.Resize.Filter.Nearest.Tooltip", "Settings.Resize.Height",
    "Settings.Resize.KeepAspect", "Settings.Resize.Title", "Settings.Resize.UnitPercent",
    "Settings.Resize.UnitPx", "Settings.Resize.Width", "Settings.RotateFlip.Flip",
    "Settings.RotateFlip.Horizontal", "Settings.RotateFlip.Horizontal.Tooltip",
    "Settings.RotateFlip.Left.Tooltip", "Settings.RotateFlip.Right.Tooltip", "Settings.RotateFlip.Rotate",
    "Settings.RotateFlip.Rotate180.Tooltip", "Settings.RotateFlip.Title", "Settings.RotateFlip.Vertical",
    "Settings.RotateFlip.Vertical.Tooltip", "Settings.Transparency.Blend", "Settings.Transparency.Keep",
    "Settings.Transparency.Opaque", "Settings.Transparency.Title", "StandardButton.Cancel",
    "StandardButton.CancelMnemonic", "StandardButton.OK", "StandardButton.OKMnemonic",
    "Status.AddImagesToBegin", "Status.Cancelled", "Status.CancelledSummary", "Status.Done", "Status.Error",
    "Status.ErrorLabel", "Status.FilesInList", "Status.Finished", "Status.IncreasedLabel",
    "Status.Optimizing", "Status.Queued", "Status.Skipped", "Status.SkippedTip", "Status.UnchangedLabel",
    "Status.WarningAnimationUnread", "Status.WarningDamaged", "Status.WarningGrew",
    "Status.WarningKeptWithProfile", "Status.WarningLabel", "Status.WarningNoAnimation",
    "Status.WarningNotOptimized", "Status.WarningTargetNotReached", "Tooltip.ReadMore",
    // Names a screen reader announces for controls that show only an icon or a glyph.
    "Action.MoreTools", "Filter.ClearSearch", "Settings.Crop.Orient.Landscape",
    "Settings.Crop.Orient.Portrait", "Settings.Effort.Info", "Settings.QualityStrategy.Info",
    "Settings.Transparency.Background",
    // The compare view's differences view.
    "Compare.Differences", "Compare.Differences.Different", "Compare.Differences.Same",
    "Compare.Differences.Tooltip"
};
// clang-format on

// Messages shown with a count whose English text changes with it.
const std::vector<std::string> kPluralIds = {"Compare.Info.Frames", "Dialog.DropFolder.Body",
                                             "Dialog.DropFolder.FolderOnly",
                                             "Dialog.OptimizeSummary.WarningSuffix", "Status.FilesInList"};

// A value for every template field the catalogs may use; any other field
// name makes a template fail.
const Data kAllFields = {
    {"Amount", "1.5 MB"},
    {"AppName", "App"},
    {"Bits", 24},
    {"Bytes", 1234},
    {"Count", 3},
    {"Done", 2},
    {"Err", "boom"},
    {"Failed", 1},
    {"Height", 480},
    {"Hours", 1},
    {"Label", "Done"},
    {"Minutes", 2},
    {"Name", "photos"},
    {"Ok", 5},
    {"Paths", "/a\n/b"},
    {"Percent", "12.5"},
    {"Score", "91.2"},
    {"Seconds", 7},
    {"Shortcut", "Ctrl+S"},
    {"Skipped", 1},
    {"Title", "Transparency"},
    {"Total", 9},
    {"Version", "2026.12"},
    {"Warnings", 2},
    {"Width", 640},
};

struct ShippedCatalog {
  // The resource file name, such as "active.en.toml".
  std::string name;
  // The language tag fileNameTag takes from the file name, used to find English and to pick plural
  // rules.
  std::string tag;
  Catalog messages;
};

// The catalogs built into the program, parsed directly.
std::vector<ShippedCatalog> shippedCatalogs() {
  // Files are listed in name order. A file that fails to open or parse is reported and skipped, so
  // the other catalogs are still checked.
  std::vector<ShippedCatalog> out;
  QDir dir(QStringLiteral(":/locales"));
  for (const QString& name :
       dir.entryList(QStringList{QStringLiteral("active.*.toml")}, QDir::Files, QDir::Name)) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    auto parsed = parseCatalog(f.readAll().toStdString());
    EXPECT_TRUE(parsed) << name.toStdString() << ": " << parsed.error().text;
    if (!parsed) continue;
    std::string n = name.toStdString();
    out.push_back({n, std::string(fileNameTag(n)), std::move(*parsed)});
  }
  return out;
}

// Returns null when no catalog has the tag "en". Callers assert on that before using it.
const ShippedCatalog* english(const std::vector<ShippedCatalog>& catalogs) {
  auto it = std::find_if(catalogs.begin(), catalogs.end(), [](const auto& c) { return c.tag == "en"; });
  return it == catalogs.end() ? nullptr : &*it;
}

std::set<std::string> idsOf(const Catalog& c) {
  std::set<std::string> ids;
  for (const auto& [id, m] : c) ids.insert(id);
  return ids;
}

// The built-in catalogs, loaded with no locale set.
class Shipped : public ::testing::Test {
 protected:
  // Init runs with whatever environment env_ left. env_ is a member, so it is built before SetUp
  // runs.
  void SetUp() override { ASSERT_TRUE(Init()); }
  // Resets the loader's global state so a language chosen in one test doesn't carry into the next.
  void TearDown() override { resetForTesting(); }

 private:
  ClearedLocaleEnv env_;
};

TEST_F(Shipped, EnglishHasExactlyTheRequiredIdentifiers) {
  // The fixed count catches identifiers added to or dropped from the list by mistake.
  ASSERT_EQ(kRequiredIds.size(), 401u);
  std::set<std::string> required(kRequiredIds.begin(), kRequiredIds.end());
  // The list holds no duplicates, since the set is as large as the vector.
  ASSERT_EQ(required.size(), kRequiredIds.size());

  auto catalogs = shippedCatalogs();
  const ShippedCatalog* en = english(catalogs);
  ASSERT_NE(en, nullptr);
  std::set<std::string> have = idsOf(en->messages);
  // Checks both ways: nothing required is missing, and English has nothing extra.
  for (const auto& id : required) EXPECT_TRUE(have.count(id)) << "missing: " << id;
  for (const auto& id : have) EXPECT_TRUE(required.count(id)) << "not a known identifier: " << id;
}

// The window shows a result's warning through the catalog: each text the
// item processing can give has an entry of the same English words.
TEST_F(Shipped, EveryItemWarningHasItsEntry) {
  const std::pair<std::string_view, const char*> rows[] = {
      {pipeline::kWarnDamaged, "Status.WarningDamaged"},
      {pipeline::kWarnNotOptimized, "Status.WarningNotOptimized"},
      {pipeline::kWarnKeptWithProfile, "Status.WarningKeptWithProfile"},
      {pipeline::kWarnAnimationUnread, "Status.WarningAnimationUnread"},
      {pipeline::kWarnNoAnimation, "Status.WarningNoAnimation"},
      {pipeline::kWarnGrew, "Status.WarningGrew"},
  };
  for (const auto& [text, id] : rows) EXPECT_EQ(localize(id), text) << id;
  // 66.94 is expected to show as "66.9" both in the warning and in the filled catalog text.
  EXPECT_EQ(localize("Status.WarningTargetNotReached", {{"Score", "66.9"}}),
            pipeline::targetNotReachedWarning(66.94));
}

TEST_F(Shipped, EnglishTextsThroughTheLoader) {
  // With no locale set, English is the active tag and comes first among the languages.
  EXPECT_EQ(Tag(), "en");
  EXPECT_EQ(Languages().front(), "en");
  for (const auto& id : kRequiredIds) {
    // A result equal to the identifier means the lookup failed. A leftover "{{" means a field was
    // not filled.
    std::string text = localize(id, kAllFields);
    EXPECT_NE(text, id) << id;
    EXPECT_EQ(text.find("{{"), std::string::npos) << id;
  }
  // Counts 1 and 2 must give different English text for each plural message.
  for (const auto& id : kPluralIds) EXPECT_NE(Tn(id, 1, kAllFields), Tn(id, 2, kAllFields)) << id;
  EXPECT_EQ(Tn("Status.FilesInList", 1), "1 file in list.");
  EXPECT_EQ(Tn("Status.FilesInList", 2), "2 files in list.");
  EXPECT_EQ(localize("Status.Error", {{"Err", "disk full"}}), "Error: disk full");
  // Qt's "%p" passes through untouched for the progress bar to fill.
  EXPECT_EQ(localize("Progress.Decoding"), "Decoding %p%");
  // An unknown identifier comes back as itself rather than as an error.
  EXPECT_EQ(localize("No.Such.Message"), "No.Such.Message");
}

// Checks that later catalogs must pass too: same identifiers as English, only
// known template fields, and a plural form for every count their language's
// rules can pick (a missing one would show the identifier).
TEST_F(Shipped, EveryCatalogIsComplete) {
  auto catalogs = shippedCatalogs();
  ASSERT_FALSE(catalogs.empty());
  std::set<std::string> required(kRequiredIds.begin(), kRequiredIds.end());
  std::vector<std::int64_t> counts;
  // Counts 0 to 1000 and one million give each language's rules every value checked here to pick a
  // category from.
  for (std::int64_t n = 0; n <= 1000; ++n) counts.push_back(n);
  counts.push_back(1000000);

  auto check = [&](const auto& cat) {
    SCOPED_TRACE(cat.name);
    ASSERT_TRUE(parseTag(cat.tag)) << cat.tag;
    EXPECT_TRUE(idsOf(cat.messages) == required);
    PluralRules rules(cat.tag);
    for (const auto& [id, msg] : cat.messages) {
      for (size_t f = 0; f < msg.forms.size(); ++f) {
        if (!msg.forms[f]) continue;
        // Filling with every known field must succeed and give text, so an unknown field name in
        // any form fails here.
        auto filled = fillTemplate(*msg.forms[f], kAllFields);
        EXPECT_TRUE(filled && !filled->empty()) << id << " " << kPluralNames[f];
      }
      // Messages with only "other" are not counted, so no rule can ask them for another form.
      bool plural = msg.form(Plural::One) || msg.form(Plural::Few) || msg.form(Plural::Many);
      if (!plural) continue;
      // The category the rules pick for each count must exist, or the identifier would be shown.
      for (auto n : counts) EXPECT_TRUE(msg.form(rules.select(n))) << id << " has no form for " << n;
    }
  };
  for (const auto& cat : catalogs) check(cat);
}

TEST_F(Shipped, TheTwelveLanguages) {
  std::set<std::string> tags;
  for (const auto& cat : shippedCatalogs()) tags.insert(cat.tag);
  EXPECT_EQ(tags, (std::set<std::string>{"de", "en", "es", "fr", "hi", "it", "pl", "pt-BR", "pt-PT", "ro",
                                         "ru", "zh"}));
}

// What a translation must carry over from the English text: the fields the
// program fills in, Qt's own placeholders and whether there is a mnemonic.
struct Markup {
  std::set<std::string> fields;
  std::set<std::string> qtArgs;   // "%p", "%1", "%2"
  int mnemonics = 0;              // single "&"; "&&" is a literal ampersand
  bool danglingMnemonic = false;  // "&" with nothing after it to underline

  bool operator==(const Markup&) const = default;
};

// Scans once from left to right. "{{." opens a field that runs to the next "}}", and an unclosed
// one ends the scan. "%" before "p" or a digit from 1 to 9 records two characters, so "%10"
// records "%1". "&&" is skipped as a pair. Examples: "Hu&e:" has one mnemonic, "A && B" has none,
// and a trailing "&" or "& " is dangling.
Markup markupOf(std::string_view text) {
  Markup m;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, 3) == "{{.") {
      size_t close = text.find("}}", i);
      if (close == std::string_view::npos) break;
      m.fields.emplace(text.substr(i + 3, close - i - 3));
      // This lands on the second "}", and the loop's increment then steps past it.
      i = close + 1;
    } else if (text[i] == '%' && i + 1 < text.size() &&
               (text[i + 1] == 'p' || (text[i + 1] >= '1' && text[i + 1] <= '9'))) {
      m.qtArgs.emplace(text.substr(i, 2));
    } else if (text[i] == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') {
        ++i;
      } else {
        ++m.mnemonics;
        if (i + 1 == text.size() || text[i + 1] == ' ') m.danglingMnemonic = true;
      }
    }
  }
  return m;
}

// Lets gtest print both sides when markup differs.
std::ostream& operator<<(std::ostream& os, const Markup& m) {
  os << "fields {";
  for (const auto& f : m.fields) os << ' ' << f;
  os << " } qt {";
  for (const auto& a : m.qtArgs) os << ' ' << a;
  return os << " } mnemonics " << m.mnemonics << (m.danglingMnemonic ? " (dangling)" : "");
}

// The English form a translated form stands for: the same category, or
// "other" where English has no such form (Russian "few" reads like "other").
const std::string& englishFor(const Message& en, size_t form) {
  // Assumes the English message has an "other" form whenever the category itself is missing.
  const auto& same = en.forms[form];
  return same ? *same : *en.form(Plural::Other);
}

// Only spaces, tabs and newlines count as blank.
bool isBlank(std::string_view s) { return s.find_first_not_of(" \t\n") == std::string_view::npos; }

TEST_F(Shipped, TranslationsKeepTheEnglishMarkup) {
  auto catalogs = shippedCatalogs();
  const ShippedCatalog* en = english(catalogs);
  ASSERT_NE(en, nullptr);
  for (const auto& cat : catalogs) {
    SCOPED_TRACE(cat.name);
    for (const auto& [id, msg] : cat.messages) {
      auto reference = en->messages.find(id);
      if (reference == en->messages.end()) continue;  // EveryCatalogIsComplete reports it
      for (size_t f = 0; f < msg.forms.size(); ++f) {
        if (!msg.forms[f]) continue;
        const std::string& text = *msg.forms[f];
        EXPECT_FALSE(isBlank(text)) << id << " " << kPluralNames[f] << " is empty";
        // Each form is compared with its English counterpart, so a translation can't drop, add or
        // rename a field, Qt placeholder or mnemonic.
        EXPECT_EQ(markupOf(text), markupOf(englishFor(reference->second, f)))
            << id << " " << kPluralNames[f] << ": " << text;
      }
    }
  }
}

// A counted message has a form for every category of its language and no
// other; a message English never counts has only "other", as any further
// form would never be shown.
TEST_F(Shipped, PluralFormsFollowEachLanguage) {
  auto catalogs = shippedCatalogs();
  const ShippedCatalog* en = english(catalogs);
  ASSERT_NE(en, nullptr);
  using Names = std::vector<std::string_view>;
  auto formsOf = [](const Message& m) {
    Names out;
    for (size_t f = 0; f < m.forms.size(); ++f)
      if (m.forms[f]) out.push_back(kPluralNames[f]);
    return out;
  };
  const Names otherOnly{"other"};
  for (const auto& cat : catalogs) {
    SCOPED_TRACE(cat.name);
    Names categories;
    // The lists are compared in order, so categories() must list categories in the same order as
    // the form indices formsOf walks.
    for (Plural p : PluralRules(cat.tag).categories()) categories.push_back(kPluralNames[size_t(p)]);
    for (const auto& [id, msg] : cat.messages) {
      auto reference = en->messages.find(id);
      if (reference == en->messages.end()) continue;
      // A message counts as counted if its English forms are anything other than "other" alone.
      const bool counted = formsOf(reference->second) != otherOnly;
      EXPECT_EQ(formsOf(msg), counted ? categories : otherOnly) << id;
    }
  }
}

TEST_F(Shipped, QtTextsKeepQtsEnglish) {
  const std::pair<const char*, const char*> texts[] = {
      {"QColorDialog", "Select Color"},
      {"QColorDialog", "Hu&e:"},
      {"QColorDialog", "&Sat:"},
      {"QColorDialog", "&Val:"},
      {"QColorDialog", "&Red:"},
      {"QColorDialog", "&Green:"},
      {"QColorDialog", "Bl&ue:"},
      {"QColorDialog", "A&lpha channel:"},
      {"QColorDialog", "&HTML:"},
      {"QColorDialog", "&Basic colors"},
      {"QColorDialog", "&Custom colors"},
      {"QColorDialog", "&Add to Custom Colors"},
      {"QColorDialog", "&Pick Screen Color"},
      {"QColorDialog", "Cursor at %1, %2\nPress ESC to cancel"},
      {"QPlatformTheme", "OK"},
      {"QPlatformTheme", "Cancel"},
      {"QGnomeTheme", "&OK"},
      {"QGnomeTheme", "&Cancel"},
  };
  QtTranslator tr;
  auto check = [&](const char* context, const char* source) {
    // qtMessageId maps a Qt context and source text to a catalog identifier, or gives null when
    // the pair isn't in the table.
    const char* id = qtMessageId(context, source);
    ASSERT_NE(id, nullptr) << context << " " << source;
    // With English active, each Qt text must come back exactly as Qt's own English.
    EXPECT_EQ(tr.translate(context, source).toStdString(), source) << id;
  };
  for (const auto& [context, source] : texts) check(context, source);
}

TEST(QtTranslator, AnswersTableTextsFromTheCatalog) {
  // Two small catalogs are loaded from memory, and German is made active.
  ASSERT_TRUE(InitFromFiles({{"active.en.toml", "\"ColorDialog.Hue\" = \"Hu&e:\"\n"},
                             {"active.de.toml", "\"ColorDialog.Hue\" = \"&Farbton:\"\n"}}));
  ASSERT_TRUE(SetLanguage("de"));
  // argc and argv are locals declared before app, so they outlive it. QCoreApplication keeps
  // references to them.
  int argc = 1;
  char arg0[] = "test_i18n";
  char* argv[] = {arg0, nullptr};
  QCoreApplication app(argc, argv);
  ASSERT_TRUE(installQtTranslator());
  ASSERT_TRUE(installQtTranslator());  // once only; a second call is harmless

  EXPECT_EQ(QCoreApplication::translate("QColorDialog", "Hu&e:"), QStringLiteral("&Farbton:"));
  // In the table but not in the catalog: the identifier, as for any look-up.
  EXPECT_EQ(QCoreApplication::translate("QColorDialog", "&Sat:"), QStringLiteral("ColorDialog.Saturation"));
  // Outside the table, or disambiguated: Qt's own text.
  EXPECT_EQ(QCoreApplication::translate("QColorDialog", "Some other text"),
            QStringLiteral("Some other text"));
  // A different context or a disambiguation string both fall outside the table, so Qt's own text
  // is kept.
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Hu&e:"), QStringLiteral("Hu&e:"));
  EXPECT_EQ(QCoreApplication::translate("QColorDialog", "Hu&e:", "other meaning"), QStringLiteral("Hu&e:"));
  // A freshly built translator reports itself as not empty.
  EXPECT_FALSE(QtTranslator().isEmpty());
  resetForTesting();
}

}  // namespace
}  // namespace vesk::i18n
