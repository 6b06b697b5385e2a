#include "gui/panels/greyscale_suggestion.h"

#include <sys/stat.h>

#include "imaging/analyze.h"
#include "imaging/image.h"

namespace vesk::gui {

GreyscaleSuggestion::GreyscaleSuggestion(QObject* parent) : QObject(parent) {}

GreyscaleSuggestion::~GreyscaleSuggestion() = default;

GreyscaleSuggestion::Stamp GreyscaleSuggestion::stampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {std::int64_t(st.st_size), std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

bool GreyscaleSuggestion::looksGreyscale(const std::string& path) {
  auto image = imaging::Load(path);
  if (!image) return false;
  auto analysis = imaging::Analyze(*image);
  return analysis && analysis->LooksGreyscale;
}

void GreyscaleSuggestion::request(const std::string& path, std::function<void(bool)> answer) {
  const std::uint64_t generation = ++generation_;
  const Stamp stamp = stampOf(path);
  if (auto it = known_.find(path); it != known_.end() && it->second.stamp == stamp && stamp.size >= 0) {
    answer(it->second.looks);
    return;
  }
  // Earlier tests are no longer wanted: told to stop, they end after their
  // decode without blocking anyone, and are joined when they report.
  for (auto& [id, worker] : workers_) worker.request_stop();
  const std::uint64_t id = ++workerIds_;
  workers_.emplace(
      id, std::jthread([this, id, path, stamp, generation, answer = std::move(answer)](std::stop_token stop) {
        // A test already replaced before it began is skipped; one that ran is
        // remembered even when its answer is no longer wanted.
        const bool measured = !stop.stop_requested();
        const bool looks = measured && looksGreyscale(path);
        QMetaObject::invokeMethod(
            this,
            [this, id, path, stamp, generation, looks, measured, answer] {
              workers_.erase(id);
              if (!measured) return;
              known_[path] = {stamp, looks};
              if (generation == generation_) answer(looks);
            },
            Qt::QueuedConnection);
      }));
}

}  // namespace vesk::gui
