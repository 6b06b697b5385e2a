#pragma once
// What a preview needs besides the pipeline itself: a cheap guess of a
// source's features, the reduction of a job's Settings to the settings that
// actually change the preview for that source (so that jobs differing only in
// irrelevant fields share one cached preview), and which settings panels and
// metadata check boxes matter for a source and output format.
//
// Pure functions except GuessFeatures, which reads a PNG's chunk headers;
// any thread.
#include <string>
#include <string_view>

#include "imaging/file_info.h"
#include "imaging/image.h"
#include "pipeline/model.h"

namespace vesk::pipeline {

// By the lower-case extension: JPEG is known, opaque and still; PNG is known
// (even when unreadable) with alpha for an alpha colour type or "tRNS" and
// unsupported animation for "acTL"; anything else is unknown.
SourceFeatures GuessFeatures(const std::string& source);

// The exact features of a decoded original: alpha by any alpha band, animated
// with more than one page; unsupportedAnimation as the PNG probe reported it.
SourceFeatures FeaturesFromDisplay(const imaging::Image& decoded, bool unsupportedAnimation);

// The effective settings of a preview of source: Format, Mode and Metadata;
// transparency only for sources that may have alpha (JPEG output turns
// Preserve into Blend without a colour); animation only for sources that may
// be animated and formats that keep frames; quantization when enabled; the
// resolved format's record in manual mode; strategy and effort by the rules
// below. Destination, file handling and other formats' records stay empty.
Settings PreviewSettings(const std::string& source, const SourceFeatures& features, const Settings& s);

// Basic, unless the mode is automatic, the format resolves and is not "gif"
// or "png", the mode is not auto_lossless (or the format is "jpeg"), and the
// encode is of one frame (a still source, animation Remove, or a format that
// writes one frame); then s.Strategy.
imaging::QualityStrategy previewStrategy(const std::string& source, const SourceFeatures& features,
                                         const Settings& s);
// Balanced, unless the mode is automatic and the format resolves to
// something other than "jpeg" or "gif"; then s.AutoEffort.
imaging::CompressionEffort previewAutoEffort(const std::string& source, const Settings& s);

// Which categories (EXIF, XMP, IPTC, ICC, Other) the resolved output format
// can carry: all for JPEG, PNG, AVIF and an unresolvable format; WebP no
// IPTC or Other; GIF only Other.
imaging::MetadataPresence FormatStoresMetadata(const std::string& source, std::string_view format);

// The compare view's settings panels and metadata check boxes for a source.
struct CompareHandling {
  bool ShowMetadata = false;
  bool ShowTransparency = false;
  bool ShowAnimation = false;
  imaging::MetadataPresence EnableRemove{};  // per category, in the fixed order
  bool operator==(const CompareHandling&) const = default;
};

// Everything on for an unknown source; otherwise the metadata panel when the
// source has any category, the transparency panel when it has transparency,
// the animation panel when it is animated, and a removal check box where the
// source has the category and the output format can carry it.
CompareHandling CompareHandlingFor(bool sourceKnown, const std::string& source, std::string_view format,
                                   const imaging::FileInfo& info);

}  // namespace vesk::pipeline
