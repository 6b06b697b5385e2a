// The GUI on a real X server with the GTK 3 platform theme: the theme brings
// the system's GLib and GTK into the process beside the native layer's own
// GLib. A native file dialog and encodes on a worker thread must run side by
// side without either library reaching into the other.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QEventLoop>
#include <QFileDialog>
#include <QImage>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "imaging/encode_buffer.h"
#include "imaging/image.h"
#include "support/testdata.h"

namespace vesk::gui {
namespace {

using namespace std::chrono;

// An Xvfb of our own on a display it picks itself (-displayfd), so parallel
// runs and a developer's own X servers never collide. It dies with this
// process, a crashed one included, and logs to log.
class Xvfb {
 public:
  explicit Xvfb(const std::filesystem::path& log) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    const std::string logPath = log.string();
    const char* argv[] = {"Xvfb",        "-displayfd", fd.c_str(), "-screen", "0",
                          "1280x800x24", "-nolisten",  "tcp",      nullptr};
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls until exec.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      ::close(fds[0]);
      const int out = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int in = ::open("/dev/null", O_RDONLY);
      if (out < 0 || in < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) ::_exit(127);
      ::execvp(argv[0], const_cast<char**>(argv));
      ::_exit(127);
    }
    ::close(fds[1]);
    // It writes the display number once it accepts connections.
    std::string number;
    const auto deadline = steady_clock::now() + seconds(10);
    pollfd p{fds[0], POLLIN, 0};
    while (pid_ > 0 && steady_clock::now() < deadline) {
      const int left = int(duration_cast<milliseconds>(deadline - steady_clock::now()).count());
      if (::poll(&p, 1, left > 0 ? left : 0) <= 0) break;
      char c;
      if (::read(fds[0], &c, 1) != 1) break;
      if (c == '\n') {
        display_ = ":" + number;
        break;
      }
      number += c;
    }
    ::close(fds[0]);
  }
  ~Xvfb() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 50; i++) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(milliseconds(100));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // ":N", or empty when the server did not come up.
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

std::string readText(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Whether a library whose file name contains name is mapped into this process.
bool mapped(const std::string& name) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find(name) != std::string::npos) return true;
  return false;
}

// Whether GTK shows a window of this title: the dialog on screen is GTK's own,
// not Qt's widget-based one. GTK is asked through the theme's copy, by handle,
// as the plugin keeps it out of the global scope.
bool gtkWindowShown(const char* title) {
  void* gtk = dlopen("libgtk-3.so.0", RTLD_LAZY | RTLD_NOLOAD);
  void* glib = dlopen("libglib-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
  struct List {
    void* data;
    List* next;
    List* prev;
  };
  auto toplevels = reinterpret_cast<List* (*)()>(gtk ? dlsym(gtk, "gtk_window_list_toplevels") : nullptr);
  auto titleOf = reinterpret_cast<const char* (*)(void*)>(gtk ? dlsym(gtk, "gtk_window_get_title") : nullptr);
  auto isMapped = reinterpret_cast<int (*)(void*)>(gtk ? dlsym(gtk, "gtk_widget_get_mapped") : nullptr);
  auto freeList = reinterpret_cast<void (*)(List*)>(glib ? dlsym(glib, "g_list_free") : nullptr);
  bool found = false;
  if (toplevels != nullptr && titleOf != nullptr && isMapped != nullptr && freeList != nullptr) {
    List* all = toplevels();
    for (List* l = all; l != nullptr; l = l->next) {
      const char* t = titleOf(l->data);
      if (t != nullptr && std::string(t) == title && isMapped(l->data)) found = true;
    }
    freeList(all);
  }
  if (gtk != nullptr) dlclose(gtk);
  if (glib != nullptr) dlclose(glib);
  return found;
}

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// A smooth gradient, PNG-encoded by Qt, for the worker to decode.
imaging::Bytes sourcePNG() {
  QImage img(kWidth, kHeight, QImage::Format_RGB888);
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++)
      img.setPixel(x, y, qRgb(x * 255 / (kWidth - 1), y * 255 / (kHeight - 1), (x + y) % 256));
  QBuffer buf;
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return imaging::Bytes(buf.data().begin(), buf.data().end());
}

// Decodes and re-encodes in a loop until stopped: libvips' GLib busy on one
// thread while GTK's runs on the GUI thread.
class EncodeLoop {
 public:
  explicit EncodeLoop(imaging::Bytes png) : png_(std::move(png)), finished_(finishedSignal_.get_future()) {
    thread_ = std::thread([this] {
      for (int q = 40; !stop_.load(); q = q < 95 ? q + 5 : 40) {
        if (!once(q)) break;
        done_.fetch_add(1);
      }
      finishedSignal_.set_value();
    });
  }
  ~EncodeLoop() {
    // A loop stuck inside libvips cannot be joined: end the process instead.
    if (!stop(seconds(20))) {
      std::fputs("the encode loop did not stop within 20 s\n", stderr);
      std::_Exit(1);
    }
  }
  EncodeLoop(const EncodeLoop&) = delete;
  EncodeLoop& operator=(const EncodeLoop&) = delete;

  // Encodes finished so far.
  int done() const { return done_.load(); }
  // Stops the loop after its current encode; false when it does not end in time.
  bool stop(milliseconds within) {
    stop_.store(true);
    if (!thread_.joinable()) return true;
    if (finished_.wait_for(within) != std::future_status::ready) return false;
    thread_.join();
    return true;
  }
  // The first failure's text, empty while every encode succeeded.
  std::string failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
  }

 private:
  bool once(int quality) {
    auto src = imaging::imageFromEncoded(png_);
    if (!src) return fail("decode: " + src.error().text);
    auto jpeg = imaging::EncodeJPEGBuffer(*src, quality, quality % 2 == 0, imaging::JPEGSubsample::Auto, 0);
    if (!jpeg) return fail("encode: " + jpeg.error().text);
    auto back = imaging::imageFromEncoded(*jpeg);
    if (!back) return fail("decode of the JPEG: " + back.error().text);
    auto size = back->Size();
    if (!size || *size != imaging::ImageSize{kWidth, kHeight}) return fail("the JPEG has another size");
    return true;
  }
  bool fail(const std::string& why) {
    std::lock_guard lock(mutex_);
    failure_ = why;
    return false;
  }

  imaging::Bytes png_;
  std::atomic<bool> stop_{false};
  std::atomic<int> done_{0};
  std::promise<void> finishedSignal_;
  std::future<void> finished_;
  mutable std::mutex mutex_;
  std::string failure_;
  std::thread thread_;
};

// Runs the event loop for d.
void spin(milliseconds d) {
  QEventLoop loop;
  QTimer::singleShot(d, &loop, &QEventLoop::quit);
  loop.exec();
}

// Runs the event loop until done() holds or limit passes; done()'s last answer.
bool spinUntil(const std::function<bool()>& done, milliseconds limit) {
  for (const auto end = steady_clock::now() + limit; steady_clock::now() < end;) {
    if (done()) return true;
    spin(milliseconds(50));
  }
  return done();
}

TEST(GtkTheme, NativeFileDialogBesideWorkerEncodes) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "sanitizer builds load the native layer without deep binding";
#endif
  test::TempDir home;
  Xvfb x(home / "xvfb.log");
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start (is the xvfb package installed?): "
                                    << readText(home / "xvfb.log");
  setenv("DISPLAY", x.display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  setenv("QT_QPA_PLATFORMTHEME", "gtk3", 1);
  // GTK's settings, recent files and caches stay in the test's own folder.
  for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
    setenv(v, home.path().c_str(), 1);
  setenv("GSETTINGS_BACKEND", "memory", 1);
  setenv("NO_AT_BRIDGE", "1", 1);

  // The application's order: libvips first, then the toolkit.
  const Status init = imaging::Init();
  ASSERT_TRUE(init) << init.error().text;
  imaging::SetConcurrency(1);
  int argc = 1;
  char name[] = "test_gui_xvfb";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");

  // A folder with an image in it, so the dialog lists files as a user's would.
  const imaging::Bytes png = sourcePNG();
  std::ofstream(home / "photo.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), png.size());

  EncodeLoop encodes(png);
  const char* title = "vesk native dialog probe";
  QFileDialog dialog(nullptr, QString::fromUtf8(title), QString::fromStdString(home.path().string()));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.open();
  // Qt's own dialog would be a Qt window: GTK showing one of this title is
  // the native path taken.
  const bool gtkDialog = spinUntil([&] { return gtkWindowShown(title); }, seconds(5));
  const int atShown = encodes.done();
  spin(seconds(1));
  const int whileShown = encodes.done() - atShown;
  const bool gtkLoaded = mapped("libgtk-3.so");
  dialog.reject();
  spin(milliseconds(200));

  ASSERT_TRUE(encodes.stop(seconds(20))) << "the encode loop did not stop";
  EXPECT_EQ(encodes.failure(), "");
  EXPECT_TRUE(gtkLoaded)
      << "GTK is not loaded: is the GTK 3 platform theme (qt6-gtk-platformtheme) installed?";
  EXPECT_TRUE(gtkDialog) << "the file dialog shown is not GTK's";
  EXPECT_GT(whileShown, 0) << "no encode finished while the dialog was shown";
}

}  // namespace
}  // namespace vesk::gui
