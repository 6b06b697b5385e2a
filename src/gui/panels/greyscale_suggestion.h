#pragma once
// Whether an image file looks greyscale, answered off the GUI thread: the
// file is decoded and analysed on a worker (about a second for a large
// photo), and the answer is remembered per path and file stamp.
// GUI thread only (the worker is internal).
#include <QObject>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>

namespace vesk::gui {

class GreyscaleSuggestion : public QObject {
  Q_OBJECT
 public:
  explicit GreyscaleSuggestion(QObject* parent = nullptr);
  ~GreyscaleSuggestion() override;

  // Calls `answer` on the GUI thread with whether `path` looks greyscale
  // (false when it cannot be read). A later request replaces this one,
  // whose answer then never comes. A remembered answer comes at once.
  void request(const std::string& path, std::function<void(bool)> answer);

  // The test itself, for the worker (any thread).
  static bool looksGreyscale(const std::string& path);

 private:
  struct Stamp {
    std::int64_t size = -1;
    std::int64_t mtimeNs = 0;
    bool operator==(const Stamp&) const = default;
  };
  static Stamp stampOf(const std::string& path);

  struct Known {
    Stamp stamp;
    bool looks = false;
  };
  std::map<std::string, Known> known_;
  std::uint64_t generation_ = 0;
  // Last: stopped and joined first.
  std::uint64_t workerIds_ = 0;
  std::map<std::uint64_t, std::jthread> workers_;
};

}  // namespace vesk::gui
