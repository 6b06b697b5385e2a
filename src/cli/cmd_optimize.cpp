// `vesk optimize [options] PATH...`: the batch of the GUI without the GUI.
// Every option maps onto one field of the job settings or one operation
// (optimize_options.h); the defaults are the GUI's Default preset.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <stop_token>
#include <string>
#include <vector>

#include "base/log.h"
#include "cli/args.h"
#include "cli/command.h"
#include "cli/interrupt_watch.h"
#include "cli/optimize_options.h"
#include "cli/optimize_report.h"
#include "container/read_file.h"
#include "guiutil/format.h"
#include "imaging/image.h"
#include "imaging/search_resources.h"
#include "pipeline/atomic_write.h"
#include "pipeline/item.h"
#include "pipeline/pool.h"
#include "pipeline/source_files.h"

namespace vesk::cli {
namespace {

constexpr int kExitOK = 0;
constexpr int kExitFailed = 1;

// The workers to run: as asked (or one per processor), but no more than the
// available memory holds, by the rule that bounds concurrent searches (each
// worker decodes and encodes a whole image). Lowering an explicit count is
// said on stderr.
int workersFor(int requested) {
  const int wanted = requested > 0 ? requested : pipeline::DefaultWorkers();
  const std::int64_t mem = imaging::memAvailable();
  const int allowed = std::max(1, imaging::allowedSearchSlots(mem, wanted));
  if (requested > 0 && allowed < requested) {
    std::fprintf(stderr, "vesk optimize: --workers %d lowered to %d for %s of available memory\n", requested,
                 allowed, guiutil::FormatBytes(mem).c_str());
  }
  return allowed;
}

// The user's consent to deleting or overwriting originals without a backup.
bool confirmDestructive(const OptimizeOptions& o) {
  const pipeline::FileHandling& fh = o.settings.FileHandling;
  if (!fh.NeedsDestructiveConfirm() || o.yes) return true;
  const char* what =
      fh.DeleteOriginals ? "delete the original files" : "overwrite existing files without a backup";
  if (!::isatty(STDIN_FILENO)) {
    std::fprintf(stderr, "vesk optimize: these settings %s; add --yes to confirm\n", what);
    return false;
  }
  std::fprintf(stderr, "These settings %s. Continue? [y/N] ", what);
  std::fflush(stderr);
  char line[64] = {};
  if (std::fgets(line, sizeof line, stdin) == nullptr) return false;
  return line[0] == 'y' || line[0] == 'Y';
}

int runOptimize(const std::vector<std::string>& args) {
  OptimizeOptions o;
  if (std::string e = parseOptimizeArgs(args, o); !e.empty()) {
    if (e == "help") {
      std::fputs(kOptimizeUsage, stdout);
      return kExitOK;
    }
    return usageError("optimize", e);
  }
  if (o.verbose) log::setShown(true);
  if (!confirmDestructive(o)) return kExitUsage;

  // Before any thread starts, so that every later thread inherits the mask.
  std::stop_source stop;
  InterruptWatch watch(stop);

  if (Status st = imaging::Init(); !st) {
    std::fprintf(stderr, "vesk optimize: %s\n", st.error().text.c_str());
    return kExitFailed;
  }
  // The pool is the parallelism; libvips runs one thread per call.
  imaging::SetConcurrency(1);
  imaging::SetMaxPixels(o.maxPixels);
  o.workers = workersFor(o.workers);
  if (!o.settings.Destination.empty()) {
    if (Status st = pipeline::makeDirs(o.settings.Destination); !st) {
      std::fprintf(stderr, "vesk optimize: %s\n", st.error().text.c_str());
      return kExitFailed;
    }
  }

  pipeline::CollectedSources sources = pipeline::collectSources(o.paths, o.recursive);
  const std::vector<std::string>& files = sources.Files;
  std::vector<pipeline::Item> items;
  std::vector<int64_t> sizes;
  for (size_t i = 0; i < files.size(); ++i) {
    pipeline::Item it;
    it.Index = static_cast<int>(i);
    it.Source = files[i];
    pipeline::Variant v;
    v.Operations = o.ops;
    v.Settings = o.settings;
    it.Variants.push_back(std::move(v));
    items.push_back(std::move(it));
    sizes.push_back(container::fileSize(files[i]).value_or(0));
  }

  Reporter rep(o.json, static_cast<int>(items.size()), sizes);
  for (const pipeline::BadPath& b : sources.Bad) rep.badPath(b);
  rep.start();
  const auto started = std::chrono::steady_clock::now();
  pipeline::RunProgress(
      stop.get_token(), items, o.workers, [&](const pipeline::Result& r) { rep.result(r); },
      [&](int index, const std::string& source, const std::vector<pipeline::Variant>&, int) {
        rep.progress(index, source);
      });
  rep.summary(std::chrono::steady_clock::now() - started, watch.interrupted(), o.workers);
  if (int held = log::heldBack(); held > 0) {
    std::fprintf(stderr, "vesk optimize: %d diagnostic message%s not shown; --verbose shows %s\n", held,
                 held == 1 ? "" : "s", held == 1 ? "it" : "them");
  }
  if (watch.interrupted()) return kExitCancelled;
  return rep.anyFailed() ? kExitFailed : kExitOK;
}

const Registration reg({"optimize", "optimize images as the GUI's batch does (defaults: the Default preset)",
                        &runOptimize});

}  // namespace
}  // namespace vesk::cli
