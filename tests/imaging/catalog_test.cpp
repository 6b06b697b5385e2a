/*
 * Checks the image-format catalogue: suffix normalisation, mapping loader nicknames to families
 * and suffixes to group names, parsing tab-separated loader lines, and grouping loader entries
 * into an ordered list of formats with sorted suffixes. It also covers the filter that decides
 * which formats are offered, format-name lookups and the family each metadata field belongs to.
 * Most tests feed fixed tables to pure helpers. LiveSuffixes alone reads the libvips installed on
 * the machine, so its rows assume that build loads JPEG, AVIF and PNG.
 */
#include "imaging/catalog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk::imaging {
namespace {

TEST(Catalog, SuffixAndFamilyHelpers) {
  // The rows show that normalisation trims spaces, lowercases and adds a leading dot, while a bare
  // dot or blanks give the empty string.
  EXPECT_EQ(normalizeSuffix(" JPG "), ".jpg");
  EXPECT_EQ(normalizeSuffix(".Png"), ".png");
  EXPECT_EQ(normalizeSuffix("."), "");
  EXPECT_EQ(normalizeSuffix("  "), "");

  struct Row {
    std::string nick, family;
  };
  // Per the rows, the family is the trimmed, lowercased nickname before "load", with a leading
  // underscore and a trailing "_file" dropped; buffer, source and save-target nicknames give no
  // family.
  for (const Row& r : std::vector<Row>{{"jpegload", "jpeg"},
                                       {"jpegload_buffer", ""},
                                       {"webpload_source", ""},
                                       {"pngsave_target", ""},
                                       {"magickload_file", "magick"},
                                       {" GIFLOAD ", "gif"},
                                       {"_foo_load", "foo"},
                                       {"heifload", "heif"}})
    EXPECT_EQ(loaderFamily(r.nick), r.family) << r.nick;

  // A suffix outside the known table is still named, uppercased without its dot, but the magick
  // variant files it under "Other" and gives ".svg" no group at all.
  EXPECT_EQ(groupNameFromSuffix(".JFIF"), "JPEG");
  EXPECT_EQ(groupNameFromSuffix(".hif"), "HEIF");
  EXPECT_EQ(groupNameFromSuffix(".xcf"), "XCF");
  EXPECT_EQ(magickGroupNameFromSuffix(".xcf"), "Other");
  EXPECT_EQ(magickGroupNameFromSuffix(".svg"), "");
  EXPECT_EQ(magickGroupNameFromSuffix(".cur"), "ICO");
}

TEST(Catalog, ParsesNativeLines) {
  // Suffixes are lowercased and blank or bare-dot ones dropped; a line with no tab, an empty
  // nickname, or no usable suffix yields nothing, so only the first line survives.
  auto got = parseLoadFormatEntries({"jpegload\t.jpg\t.JPEG\t \t.", "nosuffix", "\t.png", "emptyload\t\t"});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Nickname, "jpegload");
  EXPECT_EQ(got[0].Suffixes, (std::vector<std::string>{".jpg", ".jpeg"}));
}

// A loader list in libvips' order exercising every grouping rule: skipped
// families, HEIF split into AVIF, a suffix claimed twice, magick suffixes
// placed last and unknown ones under "Other", an unknown loader family.
TEST(Catalog, GroupingRules) {
  // Traced: magickload comes first yet loses ".jpg" and ".png" to the native loaders; uhdrload
  // adds only ".jfif" to JPEG and spngload adds ".apng" to PNG; of heifload's suffixes only
  // ".avif" remains; SVG and CSV produce no group.
  std::vector<loadFormatEntry> entries = {
      {"magickload", {".png", ".xcf", ".svg", ".bmp", ".ico", ".dib", ".jpg"}},
      {"tiffload", {".tif", ".tiff"}},
      {"openslideload", {".svs", ".tif"}},  // skipped: does not steal .tif
      {"svgload", {".svg", ".svgz"}},
      {"heifload", {".heic", ".heif", ".avif"}},
      {"jpegload", {".jpg", ".jpeg", ".jpe"}},
      {"uhdrload", {".jpg", ".jfif"}},  // .jpg already placed
      {"pngload", {".png"}},
      {"spngload", {".png", ".apng"}},
      {"gifload", {".gif"}},
      {"openexrload", {".exr"}},
      {"fooload", {".foo"}},
      {"jp2kload", {".j2k", ".jp2"}},
      {"ppmload", {".ppm", ".pgm"}},
      {"csvload", {".csv"}},
      {"webpload", {".webp"}},
      {"pngload_buffer", {".zzz"}},  // empty family: skipped
  };
  // Known groups follow a fixed order rather than input order (webpload is near the end of the
  // input but WEBP is third). The unknown families FOO and Openexr come next, "Other" is last, and
  // suffixes inside each group are sorted.
  std::vector<LoadFormat> want = {
      {"JPEG", {".jfif", ".jpe", ".jpeg", ".jpg"}},
      {"PNG", {".apng", ".png"}},
      {"WEBP", {".webp"}},
      {"GIF", {".gif"}},
      {"TIFF", {".tif", ".tiff"}},
      {"AVIF", {".avif"}},
      {"BMP", {".bmp", ".dib"}},
      {"JPEG 2000", {".j2k", ".jp2"}},
      {"PPM", {".pgm", ".ppm"}},
      {"ICO", {".ico"}},
      {"FOO", {".foo"}},
      {"Openexr", {".exr"}},
      {"Other", {".xcf"}},
  };
  EXPECT_EQ(groupLoadFormats(entries), want);
}

TEST(Catalog, FallbackAndOfferedFilter) {
  // Exactly one fallback entry, HEIF, is dropped; the second call shows that a nameless entry and
  // SVG are removed too.
  auto offered = filterOfferedLoadFormats(fallbackLoadFormats());
  for (const auto& f : offered) EXPECT_NE(f.Name, "HEIF");
  EXPECT_EQ(offered.size(), fallbackLoadFormats().size() - 1);
  EXPECT_EQ(filterOfferedLoadFormats({{"", {".x"}}, {"SVG", {".svg"}}, {"PNG", {".png"}}}),
            (std::vector<LoadFormat>{{"PNG", {".png"}}}));
}

// The live catalogue from this machine's libvips.
TEST(Catalog, LiveSuffixes) {
  struct Row {
    std::string path;
    bool loadable;
  };
  // Only the last path component's suffix counts, with backslash splitting components as slash
  // does; HEIC is refused while AVIF is accepted.
  for (const Row& r : std::vector<Row>{{"a.jpg", true},
                                       {"/x/y/PHOTO.JPEG", true},
                                       {"b.AVIF", true},
                                       {"c.png", true},
                                       {"C:\\dir.png\\file", false},
                                       {"dir.jpg/file", false},
                                       {"d.HEIC", false},
                                       {"e.svg", false},
                                       {"f.pdf", false},
                                       {"noext", false},
                                       {"trailingdot.", false}})
    EXPECT_EQ(CanLoadBySuffix(r.path), r.loadable) << r.path;
  auto formats = SupportedLoadFormats();
  ASSERT_FALSE(formats.empty());
  EXPECT_EQ(formats[0].Name, "JPEG");
  formats.clear();  // a copy: the catalogue stays
  EXPECT_FALSE(SupportedLoadFormats().empty());
}

TEST(Catalog, FormatNames) {
  // Unlike groupNameFromSuffix, this lookup keeps HEIC as its own name and has no name for ".jp2".
  EXPECT_EQ(formatNameFromExt(".JPG"), "JPEG");
  EXPECT_EQ(formatNameFromExt(".heic"), "HEIC");
  EXPECT_EQ(formatNameFromExt(".jp2"), "");
  // The loader family wins over the suffix, even for a "_buffer" nickname. heifload alone splits
  // by suffix into AVIF, HEIC or HEIF. magickload takes the suffix's group or falls back to
  // "Magick", and an unrecognised loader string falls back to the suffix.
  EXPECT_EQ(formatNameFromLoader("pngload_buffer", ".jpg"), "PNG");
  EXPECT_EQ(formatNameFromLoader("heifload", ".AVIF"), "AVIF");
  EXPECT_EQ(formatNameFromLoader("heifload", ".heic"), "HEIC");
  EXPECT_EQ(formatNameFromLoader("heifload", ".hif"), "HEIF");
  EXPECT_EQ(formatNameFromLoader("magickload", ".bmp"), "BMP");
  EXPECT_EQ(formatNameFromLoader("magickload", ".xcf"), "Magick");
  EXPECT_EQ(formatNameFromLoader("VipsForeignLoadJpegFile", ".gif"), "GIF");
  EXPECT_EQ(DetectFormatName(""), "");
  // The name comes from the extension alone, so a missing file still reports WEBP.
  EXPECT_EQ(DetectFormatName("/nonexistent/file.webp"), "WEBP");
  EXPECT_EQ(pathExtension("a/b.c/d"), "");
  EXPECT_EQ(pathExtension("a/b.tar.GZ"), ".GZ");
}

TEST(Catalog, MetaFieldFamilies) {
  struct Row {
    std::string name;
    MetaFamily family;
  };
  // Names are matched exactly: "icc-profile-extra" is Other while the data and name fields are
  // ICC, and format-specific fields, plain properties and the empty name map to None.
  for (const Row& r : std::vector<Row>{{"exif-data", MetaFamily::EXIF},
                                       {"exif-ifd0-Make", MetaFamily::EXIF},
                                       {"Orientation", MetaFamily::EXIF},
                                       {"jpeg-thumbnail-data", MetaFamily::EXIF},
                                       {"xmp-data", MetaFamily::XMP},
                                       {"XMP-extra", MetaFamily::XMP},
                                       {"iptc-data", MetaFamily::IPTC},
                                       {"photoshop-data", MetaFamily::IPTC},
                                       {"icc-profile-data", MetaFamily::ICC},
                                       {"icc-profile-name", MetaFamily::ICC},
                                       {"gif-loop", MetaFamily::None},
                                       {"pdf-n_pages", MetaFamily::None},
                                       {"hist-0", MetaFamily::None},
                                       {"openslide.vendor", MetaFamily::None},
                                       {"resolution-unit", MetaFamily::None},
                                       {"heif-compression", MetaFamily::None},
                                       {"gif-palette", MetaFamily::None},
                                       {"Width", MetaFamily::None},
                                       {"", MetaFamily::None},
                                       {"png-comment-0-Title", MetaFamily::Other},
                                       {"gainmap-data", MetaFamily::Other},
                                       {"icc-profile-extra", MetaFamily::Other}})
    EXPECT_EQ(classifyMetaField(r.name), r.family) << r.name;
}

}  // namespace
}  // namespace vesk::imaging
