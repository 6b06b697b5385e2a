#pragma once
// Output naming and format resolution: turns a Variant into the concrete
// format, folder, stem and path of its output, and validates every
// user-supplied name part so an output can never leave its folder. Pure
// functions (sameFile only queries file status); any thread may call.
#include <string>
#include <string_view>

#include "base/result.h"
#include "imaging/options.h"
#include "pipeline/model.h"

namespace vesk::pipeline {

// A concrete output format: "jpeg", "png", "webp", "avif" or "gif".
using resolvedFormat = std::string;

// Limits on user name parts, in Unicode code points.
inline constexpr int kMaxOutputAffix = 64;
inline constexpr int kMaxDecoratedStem = 200;

// A Variant made concrete. Built by resolveVariant, completed by
// applyOptimalFormat.
struct resolvedVariant {
  resolvedFormat format;
  std::string dir;      // output folder
  std::string stem;     // file name without extension; prefix and suffix applied
  std::string outPath;  // dir joined with stem + output extension
  bool automatic = false;
  imaging::AutoPreset preset = imaging::AutoPreset::Standard;
  pipeline::Settings settings;
};

// The extension written for a resolved format (".jpg", ".png", ".webp",
// ".avif", ".gif"); empty for anything else.
std::string_view formatExtension(std::string_view format);

// The format a lower-case extension identifies (".jpg"/".jpeg" → "jpeg",
// ".png", ".webp", ".avif", ".gif"); empty when none.
std::string_view formatForExtension(std::string_view lowerExt);

// The file name's extension with its dot, lower-cased; empty when none. A dot
// in a folder name (before a slash or backslash) never counts.
std::string sourceExt(std::string_view path);

// The file-name part of path (after the last slash).
std::string_view baseName(std::string_view path);
// The folder part of path, "." when it has none, "/" for a file in the root.
std::string dirName(std::string_view path);
// dir + "/" + name, without doubling a slash; name alone when dir is "." or
// empty.
std::string joinPath(std::string_view dir, std::string_view name);

// "" and "auto" give "webp" (provisional for Optimal); the five formats give
// themselves; "original" gives the source extension's format or fails with
// "cannot preserve original format for <ext>"; anything else fails with
// "unknown output format %q".
vesk::Result<resolvedFormat> resolveFormat(std::string_view source, std::string_view format);

// True when the source's extension identifies exactly format.
bool sourceMatchesResolved(std::string_view source, std::string_view format);

// The source's own extension as spelled when it identifies format, else the
// format's fixed extension.
std::string outputExtension(std::string_view source, std::string_view format);

// Accepts a bare file stem (or empty) unchanged; fails with "outname %q must
// be a file stem, not a path" for ".", "..", NUL, slash, backslash, a drive
// prefix, an absolute path or anything that is not its own last element.
vesk::Result<std::string> sanitizeOutName(std::string_view name);

// Trims and validates an output prefix or suffix (at most 64 code points; no
// separators, no <>:"|?*, no control characters, not "." or "..").
vesk::Result<std::string> normalizeOutputAffix(std::string_view text);

// prefix + stem + suffix, validated as a file stem of at most 200 code
// points; the stem unchanged when both are empty.
vesk::Result<std::string> decorateOutputStem(std::string_view stem, const FileHandling& fh);

// Folder, stem, format and path of variant number variantIndex (0-based) of
// source. Touches no file.
vesk::Result<resolvedVariant> resolveVariant(std::string_view source, int variantIndex,
                                             const Variant& variant);

// Format "auto" or empty: the format the pipeline picks per image.
bool isOptimalFormat(std::string_view format);

// p made absolute against the working folder and lexically normalised
// ("a/./b" and "a/c/../b" give one spelling); p itself when that fails.
std::string absoluteNormal(const std::string& p);

// Whether a and b name the same file: equal absolute paths (lexically
// normalised), else the same (device, inode) for two existing files. Names
// differing only in case are different files here. Any error gives false.
bool sameFile(const std::string& a, const std::string& b);

// Whether an existing destination holds another format than the source (true
// also when dest's extension identifies no writable format).
bool destIsOtherFormat(std::string_view source, std::string_view dest);

}  // namespace vesk::pipeline
