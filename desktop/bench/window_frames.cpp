// Clicks a point of an X display and follows an area of its screen from then on: prints a line
// "<ms after the click> <hash>" for the area before the click (at 0) and for every change after
// it, until the area has held still for a while or the time is up. After the click the pointer
// goes to the screen's top-left corner.
//   bench_window_frames <x> <y> <area x> <area y> <area width> <area height> [still ms] [max ms]
// The display comes from DISPLAY.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t area_hash(Display* display, Window root, int x, int y, unsigned width, unsigned height) {
  XImage* image = XGetImage(display, root, x, y, width, height, AllPlanes, ZPixmap);
  if (!image) return 0;
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned row = 0; row < height; ++row) {
    const auto* line = reinterpret_cast<const unsigned char*>(image->data) + static_cast<std::size_t>(row) * image->bytes_per_line;
    for (unsigned i = 0; i < width * static_cast<unsigned>(image->bits_per_pixel / 8); ++i) h = (h ^ line[i]) * 1099511628211ull;
  }
  XDestroyImage(image);
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7) {
    std::fprintf(stderr, "usage: %s x y area_x area_y area_width area_height [still_ms] [max_ms]\n", argv[0]);
    return 2;
  }
  const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
  const int ax = std::atoi(argv[3]), ay = std::atoi(argv[4]);
  const auto aw = static_cast<unsigned>(std::atoi(argv[5])), ah = static_cast<unsigned>(std::atoi(argv[6]));
  const auto still = std::chrono::milliseconds(argc > 7 ? std::atoi(argv[7]) : 1500);
  const auto most = std::chrono::milliseconds(argc > 8 ? std::atoi(argv[8]) : 20000);
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  const Window root = DefaultRootWindow(display);
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XSync(display, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::uint64_t last = area_hash(display, root, ax, ay, aw, ah);
  std::printf("0 %016llx\n", static_cast<unsigned long long>(last));
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XSync(display, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  // The pointer leaves, so that no hover or tooltip changes the pixels later.
  XTestFakeMotionEvent(display, -1, 0, 0, CurrentTime);
  XSync(display, False);
  const Clock::time_point clicked = Clock::now();
  Clock::time_point changed = clicked;
  for (;;) {
    const std::uint64_t h = area_hash(display, root, ax, ay, aw, ah);
    const Clock::time_point now = Clock::now();
    if (h != last) {
      last = h;
      changed = now;
      std::printf("%.1f %016llx\n", std::chrono::duration<double, std::milli>(now - clicked).count(), static_cast<unsigned long long>(h));
    }
    if (now - changed > still || now - clicked > most) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  XCloseDisplay(display);
  return 0;
}
