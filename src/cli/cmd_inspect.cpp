// `vesk inspect FILE... [--json]`: what each file contains, without
// processing it.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command.h"
#include "imaging/inspect.h"

namespace vesk::cli {
namespace {

using imaging::FileInfo;

const char* yesNo(bool b) { return b ? "yes" : "no"; }

// The families present, comma-separated in a fixed order whatever the file holds; EXIF and ICC
// give "EXIF, ICC", and no family gives "none".
std::string metadataList(const imaging::MetadataPresence& m) {
  std::string out;
  auto add = [&](bool on, const char* name) {
    if (!on) return;
    if (!out.empty()) out += ", ";
    out += name;
  };
  add(m.EXIF, "EXIF");
  add(m.XMP, "XMP");
  add(m.IPTC, "IPTC");
  add(m.ICC, "ICC");
  add(m.Other, "other");
  return out.empty() ? "none" : out;
}

// A JSON string literal: quotes, backslashes and control characters escaped;
// other bytes (UTF-8 file names) pass through.
std::string jsonString(const std::string& s) {
  std::string out = "\"";
  // Each byte is taken as unsigned, so bytes from 0x80 up (UTF-8 file names) compare as large
  // values and reach the pass-through branch instead of the escape.
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}

void printText(const FileInfo& i) {
  std::printf("%s\n", i.Path.c_str());
  // An empty format name prints as "unknown"; transparency is printed as it comes, even when
  // empty.
  std::printf("  format:       %s\n", i.FormatName.empty() ? "unknown" : i.FormatName.c_str());
  std::printf("  bytes:        %" PRId64 "\n", i.Bytes);
  std::printf("  dimensions:   %dx%d\n", i.Width, i.Height);
  std::printf("  bit depth:    %d bits per pixel\n", i.BitsPerPixel);
  std::printf("  bands:        %d\n", i.Bands);
  std::printf("  palette:      %s\n", yesNo(i.HasPalette));
  std::printf("  animated:     %s\n", yesNo(i.IsAnimated));
  std::printf("  frames:       %d\n", i.Frames);
  std::printf("  colour:       %s\n", i.Color.empty() ? "unknown" : i.Color.c_str());
  std::printf("  transparency: %s\n", i.Transparency.c_str());
  std::printf("  metadata:     %s\n", metadataList(i.Metadata).c_str());
}

// One JSON object per line, so each file can be read alone; strings pass through jsonString and
// flags print as bare true or false.
void printJSON(const FileInfo& i) {
  const auto& m = i.Metadata;
  std::printf("{\"path\":%s,\"format\":%s,\"bytes\":%" PRId64
              ",\"width\":%d,\"height\":%d,\"bits_per_pixel\":%d,\"bands\":%d,"
              "\"palette\":%s,\"animated\":%s,\"frames\":%d,\"color\":%s,\"transparency\":%s,"
              "\"metadata\":{\"exif\":%s,\"xmp\":%s,\"iptc\":%s,\"icc\":%s,\"other\":%s}}\n",
              jsonString(i.Path).c_str(), jsonString(i.FormatName).c_str(), i.Bytes, i.Width, i.Height,
              i.BitsPerPixel, i.Bands, i.HasPalette ? "true" : "false", i.IsAnimated ? "true" : "false",
              i.Frames, jsonString(i.Color).c_str(), jsonString(i.Transparency).c_str(),
              m.EXIF ? "true" : "false", m.XMP ? "true" : "false", m.IPTC ? "true" : "false",
              m.ICC ? "true" : "false", m.Other ? "true" : "false");
}

void usage(FILE* out) {
  std::fprintf(out,
               "Usage: vesk inspect [--json] FILE...\n\n"
               "Prints each file's format, size, dimensions, bit depth, bands, palette,\n"
               "animation, colour kind, transparency and metadata families.\n\n"
               "  --json  one JSON object per line and file\n");
}

int runInspect(const std::vector<std::string>& args) {
  // Once "--" is seen, every later argument is a file, even one that starts with '-'.
  bool json = false, optionsDone = false;
  std::vector<std::string> files;
  for (const auto& a : args) {
    if (!optionsDone && a == "--") {
      optionsDone = true;
    } else if (!optionsDone && a == "--json") {
      json = true;
    } else if (!optionsDone && (a == "--help" || a == "-h")) {
      usage(stdout);
      return 0;
    } else if (!optionsDone && a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "vesk inspect: unknown option %s\n", a.c_str());
      usage(stderr);
      return 2;
    } else {
      files.push_back(a);
    }
  }
  // Naming no file is a usage error (exit 2), the same as an unknown option.
  if (files.empty()) {
    usage(stderr);
    return 2;
  }
  int code = 0;
  for (size_t n = 0; n < files.size(); ++n) {
    // Inspect fills `partial` with what it learnt before failing; only its format name and byte
    // count are used, in the JSON error line.
    imaging::FileInfo partial;
    auto info = imaging::Inspect(files[n], &partial);
    if (!info) {
      // A failure sets exit status 1, but the remaining files are still inspected.
      code = 1;
      if (json) {
        std::printf("{\"path\":%s,\"format\":%s,\"bytes\":%" PRId64 ",\"error\":%s}\n",
                    jsonString(files[n]).c_str(), jsonString(partial.FormatName).c_str(), partial.Bytes,
                    jsonString(info.error().text).c_str());
      } else {
        // Flushing stdout first keeps the reports already printed ahead of this error when both
        // streams go to the same place.
        std::fflush(stdout);
        std::fprintf(stderr, "vesk inspect: %s: %s\n", files[n].c_str(), info.error().text.c_str());
      }
      continue;
    }
    if (json) {
      printJSON(*info);
    } else {
      // Separates the text blocks of consecutive files with a blank line.
      if (n > 0) std::printf("\n");
      printText(*info);
    }
  }
  return code;
}

const Registration reg({"inspect", "show what image files contain", &runInspect});

}  // namespace
}  // namespace vesk::cli
