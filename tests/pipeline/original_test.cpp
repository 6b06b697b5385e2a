// strip_meta.h before anything that includes model.h (see original_bytes.cpp).
#include "container/metadata.h"
#include "pipeline/strip_meta.h"
// (keep this order)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "pipeline/original.h"
#include "support/testdata.h"

namespace vesk::pipeline {
namespace {

namespace fs = std::filesystem;

// The ofstream is a temporary, so it is flushed and closed when the statement ends, before any
// test reads the file back; the size is cast to the signed type write takes.
void writeBytes(const fs::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
}

// A JPEG skeleton with an EXIF block (big-endian TIFF, one orientation
// entry) and an XMP packet.
Bytes jpegWith(int orientation) {
  // Builds one segment: the marker, then a two-byte big-endian length that counts itself plus the
  // payload. For example, the 14-byte payload below gives n = 16, written as bytes 0 and 16.
  auto seg = [](unsigned char marker, const std::string& payload) {
    size_t n = payload.size() + 2;
    return std::string{'\xFF', char(marker), char(n >> 8), char(n & 255)} + payload;
  };
  // The orientation argument is spliced in as a single byte of the EXIF payload, so jpegWith(1)
  // and jpegWith(6) differ only in that byte.
  std::string j = "\xFF\xD8" + seg(0xE0, std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14)) +
                  seg(0xE1, std::string("Exif\0\0MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\0", 25) +
                                char(orientation) + std::string(6, '\0')) +
                  seg(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0", 29) + "<x:xmpmeta/>") +
                  seg(0xDA, std::string(10, '\3')) + "\x12\x34\xFF\xD9";
  return Bytes(j.begin(), j.end());
}

TEST(OriginalBytes, StripsOnlyWhatIsAsked) {
  test::TempDir dir;
  const Bytes rich = jpegWith(1);
  writeBytes(dir / "rich.JPG", rich);

  imaging::MetadataOptions none;
  // Default options ask for no removal, so the result must equal the file byte for byte.
  auto same = originalPixelBytes((dir / "rich.JPG").string(), none);
  ASSERT_TRUE(same) << same.error().text;
  EXPECT_EQ(*same, rich);

  imaging::MetadataOptions xmp;
  xmp.RemoveXMP = true;
  auto stripped = originalPixelBytes((dir / "rich.JPG").string(), xmp);
  ASSERT_TRUE(stripped) << stripped.error().text;
  EXPECT_LT(stripped->size(), rich.size());
  // The extension is passed separately, in lower case, while the file on disk is named .JPG.
  auto left = container::probeMetadata(*stripped, ".jpg");
  ASSERT_TRUE(left);
  EXPECT_FALSE(left->has(container::MetaCategory::XMP));
  EXPECT_TRUE(left->has(container::MetaCategory::EXIF));
}

TEST(OriginalBytes, FailuresSayWhatFailed) {
  test::TempDir dir;
  imaging::MetadataOptions exif;
  exif.RemoveEXIF = true;

  // Removing the only rotation would show the kept file turned.
  writeBytes(dir / "turned.jpg", jpegWith(6));
  auto turned = originalPixelBytes((dir / "turned.jpg").string(), exif);
  ASSERT_FALSE(turned);
  // rfind with position 0 checks only that the text starts with the prefix; the cause after it is
  // not fixed.
  EXPECT_EQ(turned.error().text.rfind("strip metadata: ", 0), 0u) << turned.error().text;

  writeBytes(dir / "a.tif", Bytes{'I', 'I', '*', 0});
  EXPECT_EQ(originalPixelBytes((dir / "a.tif").string(), exif).error().text,
            "strip metadata: metadata strip unsupported for .tif");

  auto missing = originalPixelBytes((dir / "gone.jpg").string(), exif);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text.find("No such file or directory"), std::string::npos)
      << missing.error().text;
  // The OS message is kept in the text and the error is also classed as NotFound, so callers can
  // test either.
  EXPECT_TRUE(missing.error().is(ErrorKind::NotFound));
}

}  // namespace
}  // namespace vesk::pipeline
