#pragma once
// The compare pane's cache of finished previews: at most kMaxPreviews output
// files in a private folder of this run, keyed by the source's stamp and the
// effective settings, with the results computed about each (visual
// similarity, quality search, applied encoder values) and, per source, the
// last stamp seen and the features learnt from decoding it.
//
// Threads: every member may be called from any thread; one mutex guards all
// state. Files are removed under that mutex, so a remove never races a
// lookup of the same entry.
#include <sys/types.h>

#include <cstddef>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "base/result.h"
#include "gui/app/tempdirs.h"
#include "guiutil/preview_key.h"
#include "imaging/options.h"
#include "pipeline/model.h"

namespace vesk::gui {

struct previewCacheEntry {
  std::string path, warning;   // the output file; the pipeline's warning
  guiutil::sourceStamp stamp;  // of the source the preview was made from
  bool hasVisual = false;
  std::string visualText, visualTip;
  imaging::QualitySearchInfo search{};
  bool hasSearch = false;
  imaging::AppliedEncode applied{};
  bool hasApplied = false;
};

class previewStore {
 public:
  // Previews kept; the oldest stored is evicted first (lookups do not
  // refresh an entry).
  static constexpr std::size_t kMaxPreviews = 6;

  // The root folder is made under systemTempDir() on the first newJobDir.
  previewStore();
  // Tests: the root is made under parent.
  explicit previewStore(std::filesystem::path parent);
  previewStore(const previewStore&) = delete;
  previewStore& operator=(const previewStore&) = delete;
  // Removes the root folder, as cleanup() does.
  ~previewStore();

  // The entry for key made from this stamp of its source, while its output
  // file exists. An entry of another stamp, or whose file is gone, is
  // forgotten (with its job folder).
  std::optional<previewCacheEntry> lookup(const guiutil::sourceStamp& stamp,
                                          const guiutil::previewCacheKey& key);

  // (text, tip) of a hit with a visual-similarity result.
  std::optional<std::pair<std::string, std::string>> lookupVisual(const guiutil::sourceStamp& stamp,
                                                                  const guiutil::previewCacheKey& key);
  // Stores a non-empty result on the entry of exactly this stamp, if any.
  void rememberVisual(const guiutil::sourceStamp& stamp, const std::string& text, const std::string& tip,
                      const guiutil::previewCacheKey& key);

  // The encoder values of a hit that has them.
  std::optional<imaging::AppliedEncode> lookupApplied(const guiutil::sourceStamp& stamp,
                                                      const guiutil::previewCacheKey& key);
  // Stores applied (ignored when its Format is empty) on the entry of exactly
  // this stamp, if any.
  void rememberApplied(const guiutil::sourceStamp& stamp, const guiutil::previewCacheKey& key,
                       const imaging::AppliedEncode& applied);

  // The quality search of a hit that has one.
  std::optional<imaging::QualitySearchInfo> lookupSearch(const guiutil::sourceStamp& stamp,
                                                         const guiutil::previewCacheKey& key);

  // Stores a finished preview of key.source made from stamp, unless the
  // source has changed since (its current stamp differs or cannot be read).
  // Replaces the key's entry (removing its folder when the path differs) and
  // evicts the oldest entries beyond kMaxPreviews, never this key's or the
  // shown key's.
  void rememberSearch(const std::string& outputPath, const std::string& warning,
                      const guiutil::sourceStamp& stamp, const guiutil::previewCacheKey& key,
                      const imaging::QualitySearchInfo& search, bool hasSearch);

  // The features learnt for source, else pipeline::GuessFeatures (which may
  // read the file's header).
  pipeline::SourceFeatures lookupFeatures(const std::string& source);
  // Ignored for an empty path or unknown features.
  void rememberFeatures(const std::string& source, const pipeline::SourceFeatures& features);

  // The stamp the source was last seen with; ignored for an empty path.
  void noteStamp(const std::string& source, const guiutil::sourceStamp& stamp);
  // The file can be examined, a stamp was noted for it, and they differ.
  bool sourceReplaced(const std::string& source);
  // When the source was replaced (checked again under the lock), forgets its
  // stamp, features and every entry made from it; returns whether it did.
  bool discardIfReplaced(const std::string& source);

  // A new, empty folder (0700) for one job inside the root, which is made on
  // first use, and made anew when it vanished (a temporary-file cleaner)
  // since. Fails after cleanup().
  vesk::Result<std::filesystem::path> newJobDir();

  // Forgets everything and removes the root folder; later newJobDir calls
  // fail. Idempotent.
  void cleanup();

  // The pixels on screen: eviction never removes this key's entry.
  void setShownKey(std::optional<guiutil::previewCacheKey> key);

  // For tests: the root folder (empty until made) and the entries held.
  std::filesystem::path root() const;
  std::size_t size() const;

 private:
  using Key = guiutil::previewCacheKey;

  void forgetLocked(std::map<Key, previewCacheEntry>::iterator it);
  void forgetSourceLocked(const std::string& source);
  // Removes the job folder holding entry's file, unless another entry still
  // uses that folder, and only when the folder lies strictly inside the root.
  void removeEntryLocked(const previewCacheEntry& entry);
  bool rootIntactLocked() const;

  mutable std::mutex mu_;
  std::filesystem::path parent_;  // empty: systemTempDir()
  PrivateTempDir root_;
  dev_t rootDev_ = 0;
  ino_t rootIno_ = 0;
  bool closed_ = false;
  std::uint64_t nextDir_ = 0;
  std::map<Key, previewCacheEntry> cache_;
  std::deque<Key> order_;  // keys of cache_, oldest first
  std::map<std::string, pipeline::SourceFeatures> features_;
  std::map<std::string, guiutil::sourceStamp> stamps_;
  std::optional<Key> shown_;
};

}  // namespace vesk::gui
