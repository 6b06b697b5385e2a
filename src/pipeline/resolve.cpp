#include "pipeline/resolve.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "base/strings.h"

namespace vesk::pipeline {
namespace {

// UTF-8 code points; a stray continuation byte counts as nothing, so invalid
// text is never counted longer than its valid prefix suggests.
int codePoints(std::string_view s) {
  int n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Position of the extension's dot in path's file name, or npos.
size_t extDot(std::string_view path) {
  for (size_t i = path.size(); i-- > 0;) {
    char c = path[i];
    if (c == '/' || c == '\\') return std::string_view::npos;
    if (c == '.') return i;
  }
  return std::string_view::npos;
}

}  // namespace

std::string absoluteNormal(const std::string& p) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(p, ec);
  if (ec) return p;
  return abs.lexically_normal().string();
}

std::string_view formatExtension(std::string_view format) {
  if (format == kFormatJPEG) return ".jpg";
  if (format == kFormatPNG) return ".png";
  if (format == kFormatWebP) return ".webp";
  if (format == kFormatAVIF) return ".avif";
  if (format == kFormatGIF) return ".gif";
  return {};
}

std::string_view formatForExtension(std::string_view lowerExt) {
  if (lowerExt == ".jpg" || lowerExt == ".jpeg") return kFormatJPEG;
  if (lowerExt == ".png") return kFormatPNG;
  if (lowerExt == ".webp") return kFormatWebP;
  if (lowerExt == ".avif") return kFormatAVIF;
  if (lowerExt == ".gif") return kFormatGIF;
  return {};
}

std::string sourceExt(std::string_view path) {
  size_t dot = extDot(path);
  if (dot == std::string_view::npos) return {};
  return asciiLower(path.substr(dot));
}

std::string_view baseName(std::string_view path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string dirName(std::string_view path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string joinPath(std::string_view dir, std::string_view name) {
  if (dir.empty() || dir == ".") return std::string(name);
  std::string out(dir);
  if (out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

vesk::Result<resolvedFormat> resolveFormat(std::string_view source, std::string_view format) {
  if (isOptimalFormat(format)) return std::string(kFormatWebP);
  if (!formatExtension(format).empty()) return std::string(format);
  if (format == kFormatOriginal) {
    std::string ext = sourceExt(source);
    std::string_view f = formatForExtension(ext);
    if (f.empty()) return fail("cannot preserve original format for " + ext);
    return std::string(f);
  }
  return fail("unknown output format " + quote(format));
}

bool sourceMatchesResolved(std::string_view source, std::string_view format) {
  std::string_view f = formatForExtension(sourceExt(source));
  return !f.empty() && f == format;
}

std::string outputExtension(std::string_view source, std::string_view format) {
  size_t dot = extDot(source);
  if (sourceMatchesResolved(source, format) && dot != std::string_view::npos)
    return std::string(source.substr(dot));
  return std::string(formatExtension(format));
}

vesk::Result<std::string> sanitizeOutName(std::string_view name) {
  if (name.empty()) return std::string();
  bool bad = name == "." || name == ".." || name.find('\0') != std::string_view::npos ||
             name.find_first_of("/\\") != std::string_view::npos ||
             (name.size() >= 2 && isAsciiLetter(name[0]) && name[1] == ':') || baseName(name) != name;
  if (bad) return fail("outname " + quote(name) + " must be a file stem, not a path");
  return std::string(name);
}

vesk::Result<std::string> normalizeOutputAffix(std::string_view text) {
  std::string_view t = trimSpace(text);
  if (t.empty()) return std::string();
  if (codePoints(t) > kMaxOutputAffix) {
    return fail(sformat("output prefix/suffix is longer than %d characters", kMaxOutputAffix));
  }
  if (t.find_first_of(std::string_view("\0/\\", 3)) != std::string_view::npos) {
    return fail("output prefix/suffix " + quote(t) + " cannot contain path separators");
  }
  if (t.find_first_of("<>:\"|?*") != std::string_view::npos) {
    return fail("output prefix/suffix " + quote(t) +
                " contains a character that is not allowed in a file name");
  }
  for (unsigned char c : t) {
    if (c < 32) return fail("output prefix/suffix " + quote(t) + " contains a control character");
  }
  if (t == "." || t == "..")
    return fail("output prefix/suffix " + quote(t) + " is not a valid file name fragment");
  return std::string(t);
}

vesk::Result<std::string> decorateOutputStem(std::string_view stem, const FileHandling& fh) {
  vesk::Result<std::string> prefix = normalizeOutputAffix(fh.OutputPrefix);
  if (!prefix) return prefix;
  vesk::Result<std::string> suffix = normalizeOutputAffix(fh.OutputSuffix);
  if (!suffix) return suffix;
  if (prefix->empty() && suffix->empty()) return std::string(stem);
  std::string candidate = *prefix + std::string(stem) + *suffix;
  VESK_TRY_CTX(sanitizeOutName(candidate), "output prefix/suffix");
  if (codePoints(candidate) > kMaxDecoratedStem) {
    return fail(
        sformat("output prefix/suffix produced a file name longer than %d characters", kMaxDecoratedStem));
  }
  return candidate;
}

vesk::Result<resolvedVariant> resolveVariant(std::string_view source, int variantIndex,
                                             const Variant& variant) {
  if (source.empty()) return fail("source is required");
  const Settings& s = variant.Settings;
  const ResolvedMode mode = resolveMode(s.Mode);
  vesk::Result<resolvedFormat> format = resolveFormat(source, s.Format);
  if (!format) return fail(format.error());

  resolvedVariant rv;
  rv.format = *format;
  rv.dir = s.Destination.empty() ? dirName(source) : s.Destination;

  std::string base;
  if (!variant.OutName.empty()) {
    vesk::Result<std::string> name = sanitizeOutName(variant.OutName);
    if (!name) return fail(name.error());
    base = *name;
  } else {
    std::string_view file = baseName(source);
    size_t dot = extDot(file);
    base = std::string(dot == std::string_view::npos ? file : file.substr(0, dot));
    if (variantIndex > 0) base += "_" + std::to_string(variantIndex);
  }
  vesk::Result<std::string> stem = decorateOutputStem(base, s.FileHandling);
  if (!stem) return fail(stem.error());
  rv.stem = *stem;
  rv.outPath = joinPath(rv.dir, rv.stem + outputExtension(source, rv.format));
  rv.automatic = mode.Automatic;
  rv.preset = mode.Preset;
  rv.settings = s;
  return rv;
}

bool isOptimalFormat(std::string_view format) { return format.empty() || format == kFormatAuto; }

bool sameFile(const std::string& a, const std::string& b) {
  if (absoluteNormal(a) == absoluteNormal(b)) return true;
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool destIsOtherFormat(std::string_view source, std::string_view dest) {
  std::string_view f = formatForExtension(sourceExt(dest));
  if (f.empty()) return true;
  return !sourceMatchesResolved(source, f);
}

}  // namespace vesk::pipeline
