/*
 * Keeps a bounded, mutex-guarded cache of finished preview files, each in its own numbered job
 * folder under a private root folder, together with per-source stamps and learnt features. A job
 * gets a folder from newJobDir, writes its output there, and records it with rememberSearch;
 * rememberVisual and rememberApplied then attach further results to that same entry. Every lookup
 * checks the entry against the caller's stamp and against the file on disk, and drops stale
 * entries as it goes. Forgetting an entry erases it from cache_ and order_ and then removes its
 * job folder, but only while the root is still the folder this store made.
 */
#include "gui/preview/preview_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <system_error>

#include "base/strings.h"
#include "pipeline/preview_settings.h"

namespace vesk::gui {

namespace fs = std::filesystem;

namespace {

// The job folder (root's direct child) that holds path, or empty when path
// is not strictly inside root. Lexical, with ".." refused, so that neither a
// sibling such as root + "-evil" nor a path climbing out qualifies.
fs::path jobDirOf(const fs::path& root, const std::string& path) {
  // Example: root /tmp/p and path /tmp/p/3/out.png give the prefix /tmp/p/, the relative part
  // 3/out.png and the job folder /tmp/p/3; the path /tmp/p/ alone leaves an empty relative part
  // and is refused.
  const std::string prefix = root.native() + '/';
  if (root.empty() || !path.starts_with(prefix)) return {};
  const fs::path rel(path.substr(prefix.size()));
  if (rel.empty() || !rel.is_relative()) return {};
  for (const fs::path& part : rel) {
    if (part == "..") return {};
  }
  const fs::path first = *rel.begin();
  // A leading "." would name the root itself, so it is refused as well.
  if (first.empty() || first == ".") return {};
  return root / first;
}

}  // namespace

previewStore::previewStore() = default;

previewStore::previewStore(fs::path parent) : parent_(std::move(parent)) {}

previewStore::~previewStore() { cleanup(); }

bool previewStore::rootIntactLocked() const {
  // The folder we made, not whatever took its name after a cleaner removed it.
  struct stat st;
  // lstat rather than stat, so a symbolic link now standing at the root's path fails the directory
  // test instead of being followed; device and inode must match the ones recorded in newJobDir.
  return root_.valid() && ::lstat(root_.path().c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_dev == rootDev_ && st.st_ino == rootIno_;
}

void previewStore::removeEntryLocked(const previewCacheEntry& entry) {
  // Once the root is gone or replaced, nothing is removed, so a folder that took its place is left
  // alone.
  if (entry.path.empty() || !rootIntactLocked()) return;
  const fs::path dir = jobDirOf(root_.path(), entry.path);
  if (dir.empty()) return;
  // Every caller erases entry from cache_ first, so a match here is a different entry sharing the
  // job folder, and the folder stays.
  for (const auto& [key, other] : cache_) {
    if (jobDirOf(root_.path(), other.path) == dir) return;
  }
  // remove_all unlinks a link in place of the folder, never following it.
  std::error_code ec;
  fs::remove_all(dir, ec);
}

void previewStore::forgetLocked(std::map<Key, previewCacheEntry>::iterator it) {
  // Moved out first because erasing the map node would destroy the entry before its folder could
  // be removed.
  const previewCacheEntry entry = std::move(it->second);
  std::erase(order_, it->first);
  cache_.erase(it);
  removeEntryLocked(entry);
}

void previewStore::forgetSourceLocked(const std::string& source) {
  stamps_.erase(source);
  features_.erase(source);
  for (auto it = cache_.begin(); it != cache_.end();) {
    // Taken before forgetLocked erases it, which would invalidate it.
    auto next = std::next(it);
    if (it->first.source == source) forgetLocked(it);
    it = next;
  }
}

std::optional<previewCacheEntry> previewStore::lookup(const guiutil::sourceStamp& stamp, const Key& key) {
  std::lock_guard lock(mu_);
  auto it = cache_.find(key);
  if (it == cache_.end()) return std::nullopt;
  struct stat st;
  // A hit needs the same stamp and an output file that stat can still reach; otherwise the entry
  // and its folder are dropped, so a miss also cleans up.
  if (it->second.stamp != stamp || ::stat(it->second.path.c_str(), &st) != 0) {
    forgetLocked(it);
    return std::nullopt;
  }
  // Returns a copy, so the caller's data outlives the lock and any later eviction.
  return it->second;
}

std::optional<std::pair<std::string, std::string>> previewStore::lookupVisual(
    const guiutil::sourceStamp& stamp, const Key& key) {
  // Goes through lookup, so a stale entry is forgotten here too; the same holds for lookupApplied
  // and lookupSearch.
  auto e = lookup(stamp, key);
  if (!e || !e->hasVisual) return std::nullopt;
  return std::pair{e->visualText, e->visualTip};
}

void previewStore::rememberVisual(const guiutil::sourceStamp& stamp, const std::string& text,
                                  const std::string& tip, const Key& key) {
  if (text.empty()) return;
  std::lock_guard lock(mu_);
  auto it = cache_.find(key);
  // Only the entry made from exactly this stamp takes the result; order_ is untouched, so
  // attaching a result does not delay eviction.
  if (it == cache_.end() || it->second.stamp != stamp) return;
  it->second.hasVisual = true;
  it->second.visualText = text;
  it->second.visualTip = tip;
}

std::optional<imaging::AppliedEncode> previewStore::lookupApplied(const guiutil::sourceStamp& stamp,
                                                                  const Key& key) {
  auto e = lookup(stamp, key);
  if (!e || !e->hasApplied) return std::nullopt;
  return e->applied;
}

void previewStore::rememberApplied(const guiutil::sourceStamp& stamp, const Key& key,
                                   const imaging::AppliedEncode& applied) {
  if (applied.Format.empty()) return;
  std::lock_guard lock(mu_);
  auto it = cache_.find(key);
  if (it == cache_.end() || it->second.stamp != stamp) return;
  it->second.applied = applied;
  it->second.hasApplied = true;
}

std::optional<imaging::QualitySearchInfo> previewStore::lookupSearch(const guiutil::sourceStamp& stamp,
                                                                     const Key& key) {
  auto e = lookup(stamp, key);
  if (!e || !e->hasSearch) return std::nullopt;
  return e->search;
}

void previewStore::rememberSearch(const std::string& outputPath, const std::string& warning,
                                  const guiutil::sourceStamp& stamp, const Key& key,
                                  const imaging::QualitySearchInfo& search, bool hasSearch) {
  // A source changed while its preview ran: the output shows the old pixels.
  auto now = guiutil::sourceStampOf(key.source);
  // Read before the lock is taken; a current stamp that cannot be read also counts as a change.
  if (!now || *now != stamp) return;
  std::lock_guard lock(mu_);
  // After cleanup nothing is stored, so no entry can point into the removed root.
  if (closed_) return;
  if (auto it = cache_.find(key); it != cache_.end()) {
    const previewCacheEntry old = std::move(it->second);
    std::erase(order_, key);
    cache_.erase(it);
    // The old entry is erased before removeEntryLocked so the loop there does not count it as
    // another user of its own folder; an unchanged path keeps the folder.
    if (old.path != outputPath) removeEntryLocked(old);
  }
  // try_emplace leaves a stamp already noted for the source in place and only records one for a
  // source not seen before.
  stamps_.try_emplace(key.source, stamp);
  previewCacheEntry& entry = cache_[key];
  entry.path = outputPath;
  entry.warning = warning;
  entry.stamp = stamp;
  entry.search = search;
  entry.hasSearch = hasSearch;
  order_.push_back(key);
  // Example: with six entries held and a seventh stored, the first key in order_ that is neither
  // the new key nor shown_ is evicted; if only such protected keys remain, the loop stops above
  // the limit.
  while (cache_.size() > kMaxPreviews) {
    auto victim = std::find_if(order_.begin(), order_.end(),
                               [&](const Key& k) { return k != key && (!shown_ || k != *shown_); });
    if (victim == order_.end()) break;
    forgetLocked(cache_.find(*victim));
  }
}

pipeline::SourceFeatures previewStore::lookupFeatures(const std::string& source) {
  {
    std::lock_guard lock(mu_);
    // Only features marked Known count; anything else falls through to a guess made after the lock
    // is released.
    if (auto it = features_.find(source); it != features_.end() && it->second.Known) return it->second;
  }
  return pipeline::GuessFeatures(source);
}

void previewStore::rememberFeatures(const std::string& source, const pipeline::SourceFeatures& features) {
  if (source.empty() || !features.Known) return;
  std::lock_guard lock(mu_);
  features_[source] = features;
}

void previewStore::noteStamp(const std::string& source, const guiutil::sourceStamp& stamp) {
  if (source.empty()) return;
  std::lock_guard lock(mu_);
  stamps_[source] = stamp;
}

bool previewStore::sourceReplaced(const std::string& source) {
  auto now = guiutil::sourceStampOf(source);
  if (!now) return false;
  std::lock_guard lock(mu_);
  auto it = stamps_.find(source);
  // False when no stamp was noted or the file cannot be examined now.
  return it != stamps_.end() && it->second != *now;
}

bool previewStore::discardIfReplaced(const std::string& source) {
  // The first check releases the lock before returning, so the stamps are compared again under the
  // lock; a stamp noted in between that matches the file means nothing is discarded.
  if (!sourceReplaced(source)) return false;
  std::lock_guard lock(mu_);
  auto it = stamps_.find(source);
  if (it == stamps_.end()) return false;
  auto now = guiutil::sourceStampOf(source);
  if (now && *now == it->second) return false;
  forgetSourceLocked(source);
  return true;
}

vesk::Result<fs::path> previewStore::newJobDir() {
  std::lock_guard lock(mu_);
  if (closed_) return fail("preview store closed");
  // A root held in root_ that fails rootIntactLocked has lost its files: entries are dropped
  // without removing any folder, while features and stamps are kept.
  if (root_.valid() && !rootIntactLocked()) {
    // A temporary-file cleaner took the folder with every preview in it.
    cache_.clear();
    order_.clear();
    root_ = PrivateTempDir();
  }
  if (!root_.valid()) {
    auto made = parent_.empty() ? PrivateTempDir::create(kPreviewDirPrefix)
                                : PrivateTempDir::createIn(parent_, kPreviewDirPrefix);
    if (!made) return fail(made.error());
    struct stat st;
    if (::lstat(made->path().c_str(), &st) != 0) {
      const int err = errno;
      return fail(systemError(err, sformat("failed to examine preview folder %s: %s",
                                           quote(made->path().native()).c_str(), std::strerror(err))));
    }
    root_ = std::move(*made);
    // These are the values rootIntactLocked compares against from now on.
    rootDev_ = st.st_dev;
    rootIno_ = st.st_ino;
  }
  // The counter is never reset, even when a new root is made, so each call asks for a name this
  // store has not used before.
  const fs::path dir = root_.path() / std::to_string(nextDir_++);
  // Any mkdir failure, an existing name included, is returned with its errno.
  if (::mkdir(dir.c_str(), 0700) != 0) {
    const int err = errno;
    return fail(systemError(err, sformat("failed to create preview folder %s: %s",
                                         quote(dir.native()).c_str(), std::strerror(err))));
  }
  return dir;
}

void previewStore::cleanup() {
  PrivateTempDir old;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    // The root is moved out under the lock and removed after the lock is released, so deleting the
    // tree does not hold mu_; closed_ makes later newJobDir and rememberSearch calls refuse.
    old = std::move(root_);
    cache_.clear();
    order_.clear();
    features_.clear();
    stamps_.clear();
    shown_.reset();
  }
  old.remove();
}

void previewStore::setShownKey(std::optional<Key> key) {
  std::lock_guard lock(mu_);
  // Read only by the eviction in rememberSearch; cleanup clears it.
  shown_ = std::move(key);
}

fs::path previewStore::root() const {
  std::lock_guard lock(mu_);
  return root_.path();
}

std::size_t previewStore::size() const {
  std::lock_guard lock(mu_);
  return cache_.size();
}

}  // namespace vesk::gui
