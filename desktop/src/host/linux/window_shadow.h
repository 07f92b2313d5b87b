#pragma once
// The drop shadow of an undecorated window. While a compositing manager runs, the window keeps
// a transparent margin around its content and paints the shadow there; the margin takes no
// pointer input. Without a compositor the margin would be painted black, so it is gone and the
// window is its content alone. The screen's change of compositing is followed.
// Event-loop thread only.

#include <gtk/gtk.h>

#include <functional>
#include <optional>

namespace qz::host {

// Width of the margin while a compositor runs, logical pixels.
constexpr int kShadowMargin = 14;

class WindowShadow {
 public:
  // Call before `window` is realized; `content` is its only child. `min_content` is the
  // smallest content size, logical. `on_margin_change` gets the margin's growth whenever it
  // changes, so that the window can be moved to keep its content in place.
  WindowShadow(GtkWidget* window, GtkWidget* content, std::optional<GdkGeometry> min_content,
               std::function<void(int growth)> on_margin_change);
  ~WindowShadow();
  WindowShadow(const WindowShadow&) = delete;
  WindowShadow& operator=(const WindowShadow&) = delete;

  // The margin on every side now: kShadowMargin or 0, logical pixels.
  int margin() const { return margin_; }

  // The window's content is `content` from now on.
  void set_content(GtkWidget* content);

 private:
  static gboolean on_draw(GtkWidget* window, cairo_t* cr, gpointer self);
  static void on_size(GtkWidget* window, GdkRectangle* allocation, gpointer self);
  static void on_composited(GdkScreen* screen, gpointer self);
  void set_margin(int margin);
  // The content's margins, and the smallest window size that holds the smallest content.
  void apply_margin();
  void apply_input_shape(int width, int height);

  GtkWidget* window_;
  GtkWidget* content_;
  std::optional<GdkGeometry> min_content_;
  std::function<void(int)> on_margin_change_;
  bool rgba_ = false;
  int margin_ = 0;
  gulong composited_handler_ = 0;
};

}  // namespace qz::host
