/*
 * Checks how format names become filter labels through a caller-supplied lookup, and how the
 * open-dialog filter string is built from each format's suffix list. The `bracketed` lookup wraps
 * every id in angle brackets, so each expected string shows exactly which catalog ids were
 * requested and which text passed through unchanged.
 */
#include "guiutil/open_dialog_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk::guiutil {
namespace {

std::string bracketed(std::string_view id) { return "<" + std::string(id) + ">"; }

// Only the five exact uppercase names get a catalog label; TIFF, a multi-word name, a lowercase
// spelling and an empty name are all returned as given.
TEST(FormatFilterLabel, ComboFormatsFromTheCatalog) {
  struct Case {
    const char* name;
    const char* want;
  } cases[] = {
      {"JPEG", "<Combo.Format.JPEG>"},
      {"PNG", "<Combo.Format.PNG>"},
      {"WEBP", "<Combo.Format.WEBP>"},
      {"AVIF", "<Combo.Format.AVIF>"},
      {"GIF", "<Combo.Format.GIF>"},
      {"TIFF", "TIFF"},
      {"JPEG 2000", "JPEG 2000"},
      {"jpeg", "jpeg"},
      {"", ""},
  };
  // Streaming the name labels a failure with the case that broke.
  for (const Case& c : cases) EXPECT_EQ(formatFilterLabel(c.name, bracketed), c.want) << c.name;
}

// The expected strings fix the layout: a combined entry first, then one entry per format that has
// a suffix, entries joined by ";;", and the all-files entry last. With no usable suffix anywhere,
// only the all-files entry remains. Empty suffix strings and suffixless formats such as TIFF are
// dropped. In the last case .avif and .heic appear once in the combined entry, but BMP still lists
// .heic.
TEST(OpenDialogFilter, Table) {
  struct Case {
    std::vector<FormatSuffixes> formats;
    std::string want;
  } cases[] = {
      {{}, "<Dialog.AllFiles>"},
      {{{"TIFF", {}}, {"PNG", {""}}}, "<Dialog.AllFiles>"},  // no suffixes at all
      {{{"JPEG", {".jpg", ".jpeg", ".jpe"}}, {"PNG", {".png"}}},
       "<Dialog.AddImagesFilterAll> (*.jpg *.jpeg *.jpe *.png);;<Combo.Format.JPEG> (*.jpg *.jpeg *.jpe);;"
       "<Combo.Format.PNG> (*.png);;<Dialog.AllFiles>"},
      // Shared suffixes once in the first entry, in first-seen order; each
      // format still lists its own.
      {{{"HEIF", {".heic", ".heif", ".avif"}},
        {"AVIF", {".avif"}},
        {"TIFF", {}},
        {"BMP", {"", ".bmp", ".heic"}}},
       "<Dialog.AddImagesFilterAll> (*.heic *.heif *.avif *.bmp);;HEIF (*.heic *.heif *.avif);;"
       "<Combo.Format.AVIF> (*.avif);;BMP (*.bmp *.heic);;<Dialog.AllFiles>"},
  };
  for (const Case& c : cases) EXPECT_EQ(openDialogFilter(c.formats, bracketed), c.want);
}

}  // namespace
}  // namespace vesk::guiutil
