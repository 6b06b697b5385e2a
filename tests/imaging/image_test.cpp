#include "imaging/image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vips/vips.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/native_calls.h"
#include "imaging/pixel_fixtures.h"
#include "support/testdata.h"

namespace vesk::imaging {
namespace {

namespace fs = std::filesystem;

// A fresh (never cached) 8-bit image filled with one value, so tests may set
// metadata on it.
Image solid(int width, int height, int bands, std::uint8_t value) {
  return testing::makeImage(width, height, bands,
                            bands >= 3 ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W,
                            [=](int, int, int) { return int{value}; });
}

void writePNG(const Image& im, const fs::path& path) {
  ASSERT_EQ(vips_pngsave(im.vips(), path.c_str(), nullptr), 0) << vips_error_buffer();
}

// Average of band 0 after decoding the whole image.
double average(const Image& im) {
  double avg = -1;
  char* err = nullptr;
  EXPECT_EQ(vesk_vips_avg(im.vips(), &avg, &err), 0) << (err ? err : "");
  g_free(err);
  return avg;
}

TEST(ImagePageGeometry, Table) {
  struct Row {
    const char* name;
    int nPages;      // -1: field absent
    int pageHeight;  // -1: field absent
    int wantNPages, wantPageHeight;
    bool wantAnimated;
  };
  // A 4 x 12 stack.
  const std::vector<Row> rows = {
      {"three pages", 3, 4, 3, 4, true},
      {"no fields", -1, -1, 1, 12, false},
      {"page-height 0", 3, 0, 3, 12, false},
      {"page-height full", 3, 12, 3, 12, false},
      {"page-height not dividing", 3, 5, 3, 12, false},
      {"negative page-height", 3, -4, 3, 12, false},
      {"one page declared", 1, 4, 1, 4, false},
      {"n-pages 0", 0, 4, 1, 4, false},
  };
  auto check = [&](const Row& r) {
    SCOPED_TRACE(r.name);
    Image im = solid(4, 12, 3, 0);
    if (r.nPages != -1) vips_image_set_int(im.vips(), "n-pages", r.nPages);
    if (r.pageHeight != -1) vips_image_set_int(im.vips(), "page-height", r.pageHeight);
    EXPECT_EQ(im.NPages(), r.wantNPages);
    EXPECT_EQ(im.PageHeight(), r.wantPageHeight);
    EXPECT_EQ(im.IsAnimated(), r.wantAnimated);
    EXPECT_EQ(im.stackHeight(), 12);
    auto size = im.Size();
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, (ImageSize{4, r.wantPageHeight}));

    auto first = im.firstPage();
    ASSERT_TRUE(first) << first.error().text;
    EXPECT_EQ(first->isOwned(), r.wantAnimated);
    EXPECT_EQ(vips_image_get_height(first->get().vips()), r.wantAnimated ? r.wantPageHeight : 12);
  };
  for (const Row& r : rows) check(r);
}

TEST(ImageMeta, DelaysLoopAndDefaults) {
  Image im = solid(2, 6, 3, 0);
  EXPECT_TRUE(im.Delays().empty());
  EXPECT_EQ(im.LoopCount(), 0);
  EXPECT_EQ(im.metaInt("no-such-field", 7), 7);
  int delays[] = {40, 80, 120};
  vips_image_set_array_int(im.vips(), "delay", delays, 3);
  vips_image_set_int(im.vips(), "loop", 5);
  vips_image_set_string(im.vips(), "text-field", "x");
  EXPECT_EQ(im.Delays(), (std::vector<int>{40, 80, 120}));
  EXPECT_EQ(im.LoopCount(), 5);
  EXPECT_EQ(im.metaInt("text-field", 9), 9);  // not an int: the default
  EXPECT_FALSE(im.hasPalette());
  vips_image_set_int(im.vips(), "palette-bit-depth", 4);
  EXPECT_TRUE(im.hasPalette());
  // Failed reads leave no error behind for the next caller.
  EXPECT_STREQ(vips_error_buffer(), "");
}

TEST(ImageHandle, NullAndFreedHandlesAreNeutral) {
  Image im = solid(3, 2, 4, 0);
  ASSERT_FALSE(im.isNull());
  EXPECT_EQ(im.Bands(), 4);
  EXPECT_TRUE(im.hasAlphaChannel());
  im.Free();
  im.Free();
  Image null;
  for (Image* h : {&im, &null}) {
    EXPECT_TRUE(h->isNull());
    EXPECT_EQ(h->Bands(), 0);
    EXPECT_EQ(h->interpretation(), 0);
    EXPECT_FALSE(h->hasAlphaChannel());
    EXPECT_FALSE(h->hasMeta("n-pages"));
    EXPECT_EQ(h->metaInt("n-pages", 3), 3);
    EXPECT_EQ(h->NPages(), 0);
    EXPECT_EQ(h->PageHeight(), 0);
    EXPECT_FALSE(h->IsAnimated());
    EXPECT_TRUE(h->Delays().empty());
    EXPECT_EQ(imageOpKey(*h), "");
    EXPECT_EQ(h->Size().error().text, "image is nil");
    EXPECT_EQ(h->ensure().error().text, "image is nil");
    EXPECT_EQ(h->firstPage().error().text, "image is nil");
  }
}

TEST(ImageHandle, WrapCopiesSourceButNotRecords) {
  Image parent = solid(4, 4, 3, 0);
  parent.OnProgress = [](int) {};
  parent.setAnalysis(Analysis{});
  VipsImage* out = nullptr;
  ASSERT_EQ(vesk_vips_copy(parent.vips(), &out, nullptr), 0);
  Image a = wrapOp(parent, out, "resize:50");
  EXPECT_EQ(imageOpKey(a), "resize:50");
  EXPECT_TRUE(a.OnProgress);
  EXPECT_FALSE(a.analyzed());
  EXPECT_TRUE(parent.analyzed());
  ASSERT_EQ(vesk_vips_copy(a.vips(), &out, nullptr), 0);
  Image b = wrapOp(a, out, "rotate:90");
  EXPECT_EQ(imageOpKey(b), "resize:50|rotate:90");
  ASSERT_EQ(vesk_vips_copy(b.vips(), &out, nullptr), 0);
  Image c = wrapOp(b, out, "");
  EXPECT_EQ(imageOpKey(c), "resize:50|rotate:90");
  // Children keep their inputs alive: free the parents first.
  parent.Free();
  a.Free();
  b.Free();
  EXPECT_EQ(c.Bands(), 3);
  EXPECT_EQ(average(c), 0.0);
}

TEST(ImageErrors, TakeCError) {
  EXPECT_EQ(takeCError(nullptr, "ctx").text, "ctx");
  EXPECT_EQ(takeCError(g_strdup(""), "ctx").text, "ctx");
  EXPECT_EQ(takeCError(g_strdup("boom"), "ctx").text, "ctx: boom");
  // A failing call that left libvips' buffer empty reads as "vips error".
  ASSERT_TRUE(Init());
  vips_error_clear();
  char* err = nullptr;
  vesk_take_vips_error(&err);
  EXPECT_EQ(takeCError(err, "failed to load image").text, "failed to load image: vips error");
  // The buffer is copied without its trailing newline and then cleared.
  vips_error("domain", "%s", "bad thing");
  vesk_take_vips_error(&err);
  EXPECT_EQ(takeCError(err, "ctx").text, "ctx: domain: bad thing");
  EXPECT_STREQ(vips_error_buffer(), "");
}

TEST(ImageErrors, CopyGBytes) {
  EXPECT_EQ(copyGBytes(nullptr, 4).error().text, "buffer pointer is nil");
  auto empty = copyGBytes(g_malloc(8), 0);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(copyGBytes(g_malloc(8), -5).error().text, "encoded buffer too large: -5 bytes");
  auto* block = static_cast<std::uint8_t*>(g_malloc(3));
  block[0] = 1, block[1] = 2, block[2] = 3;
  auto bytes = copyGBytes(block, 3);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, (Bytes{1, 2, 3}));
  EXPECT_EQ(cBoolInt(true), 1);
  EXPECT_EQ(cBoolInt(false), 0);
}

TEST(ImageInit, VersionAndStartOnce) {
  ASSERT_TRUE(Init());
  EXPECT_TRUE(Init());
  EXPECT_EQ(Version().rfind("8.", 0), 0u) << Version();
  EXPECT_EQ(vips_cache_get_max(), 64);
}

// ---- loading ---------------------------------------------------------------

struct CorpusCase {
  const char* file;
  int width, pageHeight, pages;
  bool animated;
};

class ImageLoadCorpus : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(ImageLoadCorpus, PagesAndOrientation) {
  const CorpusCase& c = GetParam();
  fs::path p = vesk::test::corpusFile(c.file);
  VESK_REQUIRE_FILE(p);
  auto im = Load(p.string());
  ASSERT_TRUE(im) << im.error().text;
  EXPECT_EQ(im->SourcePath(), p.string());
  EXPECT_EQ(im->sourceBytes(), static_cast<std::int64_t>(fs::file_size(p)));
  EXPECT_EQ(im->NPages(), c.pages);
  EXPECT_EQ(im->sourceFrames(), c.pages);
  EXPECT_EQ(im->IsAnimated(), c.animated);
  auto size = im->Size();
  ASSERT_TRUE(size);
  EXPECT_EQ(*size, (ImageSize{c.width, c.pageHeight}));
  EXPECT_EQ(im->sourceWidth(), c.width);
  EXPECT_EQ(im->sourceHeight(), c.pageHeight);
  EXPECT_EQ(im->stackHeight(), c.pageHeight * (c.animated ? c.pages : 1));
  EXPECT_FALSE(im->HasUnsupportedAnimation());
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, ImageLoadCorpus,
    ::testing::Values(CorpusCase{"anim-gif-chi-320x240.gif", 320, 240, 31, true},
                      CorpusCase{"anim-webp-200x200.webp", 200, 200, 6, true},
                      CorpusCase{"avif-photo-fox-8bit-420-1204x800.avif", 1204, 800, 1, false},
                      CorpusCase{"avif-alpha-plum-blossom-128x128.avif", 128, 128, 1, false},
                      // Stored 1200 x 1800 with orientation 6: upright is landscape.
                      CorpusCase{"photo-exif-orient6-landscape-1200x1800.jpg", 1800, 1200, 1, false},
                      CorpusCase{"photo-fox-1204x800.jpg", 1204, 800, 1, false},
                      CorpusCase{"photo-exif-orient8-portrait-1800x1200.jpg", 1200, 1800, 1, false},
                      // Coded 1024 x 722 with a 90-degree "irot" transform.
                      CorpusCase{"avif-irot-kimono-coded-1024x722.avif", 722, 1024, 1, false},
                      CorpusCase{"tiff-16bit-sample-290x442.tif", 290, 442, 1, false}),
    [](const auto& info) {
      std::string n = info.param.file;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(ImageLoad, FirstPageOnlyDecodesOnePage) {
  fs::path p = vesk::test::corpusFile("anim-gif-chi-320x240.gif");
  VESK_REQUIRE_FILE(p);
  auto im = loadImage(p.string(), false);
  ASSERT_TRUE(im) << im.error().text;
  EXPECT_EQ(im->stackHeight(), 240);
  EXPECT_FALSE(im->IsAnimated());
}

// jpegload and pngload have no "n" option: asked for all pages they are
// loaded again without it.
TEST(ImageLoad, LoaderWithoutPagesOptionIsRetried) {
  for (const char* name : {"photo-fox-1204x800.jpg", "pngsuite-basn0g08-grey8-32x32.png"}) {
    SCOPED_TRACE(name);
    fs::path p = vesk::test::corpusFile(name);
    VESK_REQUIRE_FILE(p);
    ASSERT_TRUE(Init());
    char* err = nullptr;
    VipsImage* img = vesk_image_new_from_file(p.c_str(), 0, -1, 0, &err);
    ASSERT_NE(img, nullptr) << (err ? err : "");
    g_object_unref(img);
    EXPECT_STREQ(vips_error_buffer(), "");
  }
}

TEST(ImageLoad, AnimatedPNGIsAStillWithFlag) {
  fs::path p = vesk::test::corpusFile("anim-apng-ball-100x100.png");
  VESK_REQUIRE_FILE(p);
  auto im = Load(p.string());
  ASSERT_TRUE(im) << im.error().text;
  EXPECT_TRUE(im->HasUnsupportedAnimation());
  EXPECT_EQ(im->NPages(), 1);
  EXPECT_EQ(*im->Size(), (ImageSize{100, 100}));
  // Derived images carry the flag.
  VipsImage* out = nullptr;
  ASSERT_EQ(vesk_vips_copy(im->vips(), &out, nullptr), 0);
  EXPECT_TRUE(wrap(*im, out).HasUnsupportedAnimation());
}

TEST(ImageLoad, Failures) {
  vesk::test::TempDir dir;
  // Garbage after a PNG signature, and a file of no known format.
  {
    std::ofstream(dir / "bad.png", std::ios::binary) << "\x89PNG\r\n\x1a\nnot really a png at all";
    std::ofstream(dir / "bad.jpg", std::ios::binary) << "hello";
  }
  ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
  fs::create_directory(dir / "folder.png");
  struct Row {
    fs::path path;
    const char* want;  // expected text prefix
  };
  const std::vector<Row> rows = {
      {dir / "bad.png", "failed to load image: "},     {dir / "bad.jpg", "failed to load image: "},
      {dir / "missing.png", "failed to load image: "}, {dir / "pipe.jpg", "failed to load image: "},
      {dir / "folder.png", "failed to load image: "},
  };
  auto check = [&](const Row& r) {
    SCOPED_TRACE(r.path.string());
    auto im = Load(r.path.string());
    ASSERT_FALSE(im);
    EXPECT_EQ(im.error().text.rfind(r.want, 0), 0u) << im.error().text;
    EXPECT_GT(im.error().text.size(), std::strlen(r.want)) << "no cause given";
  };
  for (const Row& r : rows) check(r);
  EXPECT_EQ(Load((dir / "pipe.jpg").string()).error().text,
            "failed to load image: \"" + (dir / "pipe.jpg").string() + "\" is not a regular file");
  EXPECT_EQ(Load("").error().text, "path is empty");
  EXPECT_STREQ(vips_error_buffer(), "");

  // An AVIF image sequence: no loader of this libvips reads one, and the
  // message says so (not which loader refused).
  {
    std::string ftyp(
        "\0\0\0\x18"
        "ftypavis\0\0\0\0"
        "avismif1",
        24);
    std::ofstream(dir / "clip.avifs", std::ios::binary) << ftyp << std::string(64, '\x01');
  }
  auto seq = Load((dir / "clip.avifs").string());
  ASSERT_FALSE(seq);
  EXPECT_EQ(seq.error().text, "failed to load image: \"" + (dir / "clip.avifs").string() +
                                  "\": AVIF image sequences are not supported");
}

// A file's first bytes: what a cut-off download or an interrupted copy
// leaves.
void truncateTo(const fs::path& p, double share) {
  fs::resize_file(p, static_cast<std::uintmax_t>(static_cast<double>(fs::file_size(p)) * share));
}

// A cut-short stream still loads (its header is whole), marked damaged, and
// the error text of the decode never lingers for a later failure; a whole
// file of the same kind is not marked.
TEST(ImageLoad, TruncatedSourcesLoadMarkedDamaged) {
  vesk::test::TempDir dir;
  Image noise = testing::makeImage(96, 64, 3, VIPS_INTERPRETATION_sRGB, [](int x, int y, int b) {
    return (x * 7 + y * 13 + b * 50 + x * y) % 256;
  });
  Image frames = testing::makeStack(48, 32, 4);
  struct Row {
    const char* name;
    const Image* image;
    const char* options;
    double keep;  // share of the bytes left
  };
  const Row rows[] = {
      {"still.png", &noise, "", 0.5},
      {"still.jpg", &noise, "[Q=95]", 0.5},
      {"still.gif", &noise, "", 0.5},
      // The last frames are cut: libvips reads the whole ones and says nothing.
      {"frames.gif", &frames, "", 0.8},
  };
  auto check = [&](const Row& r) {
    SCOPED_TRACE(r.name);
    fs::path whole = dir / (std::string("whole-") + r.name);
    fs::path cut = dir / (std::string("cut-") + r.name);
    ASSERT_EQ(vips_image_write_to_file(r.image->vips(), (whole.string() + r.options).c_str(), nullptr), 0)
        << vips_error_buffer();
    fs::copy_file(whole, cut);
    truncateTo(cut, r.keep);

    auto good = Load(whole.string());
    ASSERT_TRUE(good) << good.error().text;
    EXPECT_FALSE(good->IsDamaged());
    auto bad = Load(cut.string());
    ASSERT_TRUE(bad) << bad.error().text;
    EXPECT_TRUE(bad->IsDamaged());
    EXPECT_GE(average(*bad), 0.0);
    // Derived images carry the mark.
    VipsImage* out = nullptr;
    ASSERT_EQ(vesk_vips_copy(bad->vips(), &out, nullptr), 0);
    EXPECT_TRUE(wrap(*bad, out).IsDamaged());
    EXPECT_STREQ(vips_error_buffer(), "") << "a decode warning stays behind";
  };
  for (const Row& r : rows) check(r);
  for (const char* name : {"corrupt-truncated-640x480.png", "corrupt-truncated-sample.jpg"}) {
    SCOPED_TRACE(name);
    fs::path p = vesk::test::corpusFile(name);
    VESK_REQUIRE_FILE(p);
    auto im = Load(p.string());
    ASSERT_TRUE(im) << im.error().text;
    EXPECT_TRUE(im->IsDamaged());
  }
}

// A decompression bomb: a tiny PNG whose header declares 50000 x 50000 with
// only ten rows of data. It is refused from the header, before any decoding
// (which would take minutes and gigabytes); the limit can be raised.
TEST(ImageLoad, PixelLimitRefusesBombsFromTheHeader) {
  vesk::test::TempDir dir;
  fs::path p = dir / "bomb.png";
  writePNG(solid(50000, 10, 1, 0), p);
  testing::setPNGHeight(p.string(), 50000);

  ASSERT_EQ(MaxPixels(), kDefaultMaxPixels);
  auto im = Load(p.string());
  ASSERT_FALSE(im);
  EXPECT_NE(im.error().text.find("50000 x 50000 pixels, more than the limit of 268402689 pixels"),
            std::string::npos)
      << im.error().text;

  // A lower limit refuses ordinary images; 0 lifts it.
  fs::path small = dir / "small.png";
  writePNG(solid(40, 30, 3, 9), small);
  SetMaxPixels(40 * 30 - 1);
  EXPECT_FALSE(Load(small.string()));
  SetMaxPixels(40 * 30);
  EXPECT_TRUE(Load(small.string()));
  SetMaxPixels(0);
  EXPECT_TRUE(Load(small.string()));
  SetMaxPixels(kDefaultMaxPixels);
}

TEST(ImageLoad, ReplacedFileLoadsNewPixels) {
  vesk::test::TempDir dir;
  fs::path p = dir / "swap.png";
  writePNG(solid(8, 8, 3, 10), p);
  auto first = Load(p.string());
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_EQ(average(*first), 10.0);
  // Same path, same size, new content (the replacement a user's editor makes).
  fs::path tmp = dir / "swap.tmp.png";
  writePNG(solid(8, 8, 3, 200), tmp);
  fs::rename(tmp, p);
  auto second = Load(p.string());
  ASSERT_TRUE(second) << second.error().text;
  EXPECT_EQ(average(*second), 200.0);
  EXPECT_EQ(average(*first), 10.0);  // the first load keeps its own pixels
}

std::string pngBytes(const Image& im) {
  void* buf = nullptr;
  size_t len = 0;
  if (vips_pngsave_buffer(im.vips(), &buf, &len, nullptr) != 0) return {};
  std::string bytes(static_cast<const char*>(buf), len);
  g_free(buf);
  return bytes;
}

// The loader is chosen by content: families the catalogue does not offer are
// blocked, so renamed SVG, PostScript or matrix text never reach a loader,
// while formats it does offer still load whatever their name.
TEST(ImageLoad, OnlyOfferedLoaderFamiliesRun) {
  vesk::test::TempDir dir;
  struct Row {
    const char* name;
    std::string content;
    bool loads;
  };
  const std::vector<Row> rows = {
      {"drawing.png",
       "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
       "<rect width=\"10\" height=\"10\" fill=\"red\"/></svg>\n",
       false},
      {"page.jpg",
       "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 10 10\nnewpath 0 0 moveto 10 10 lineto stroke\nshowpage\n", false},
      {"numbers.gif", "2 2\n1 2\n3 4\n", false},
      {"pixels.jpg", pngBytes(solid(2, 2, 1, 7)), true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    fs::path p = dir / r.name;
    std::ofstream(p, std::ios::binary) << r.content;
    auto im = Load(p.string());
    EXPECT_EQ(static_cast<bool>(im), r.loads) << (im ? "loaded" : im.error().text);
    if (!im) {
      EXPECT_EQ(im.error().text.rfind("failed to load image: ", 0), 0u) << im.error().text;
    }
  }
}

TEST(ImageDecode, FromEncodedBytes) {
  Image src = solid(6, 5, 3, 77);
  void* buf = nullptr;
  size_t len = 0;
  ASSERT_EQ(vips_pngsave_buffer(src.vips(), &buf, &len, nullptr), 0);
  Bytes png(static_cast<std::uint8_t*>(buf), static_cast<std::uint8_t*>(buf) + len);
  g_free(buf);

  auto im = imageFromEncoded(png);
  ASSERT_TRUE(im) << im.error().text;
  png.assign(png.size(), 0);  // the handle owns its own copy
  EXPECT_EQ(*im->Size(), (ImageSize{6, 5}));
  EXPECT_EQ(im->SourcePath(), "");
  EXPECT_EQ(average(*im), 77.0);

  EXPECT_EQ(imageFromEncoded({}).error().text, "empty buffer");
  const std::uint8_t junk[] = {1, 2, 3, 4, 5};
  auto bad = imageFromEncoded(junk);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text.rfind("failed to decode buffer: ", 0), 0u) << bad.error().text;
}

}  // namespace
}  // namespace vesk::imaging
