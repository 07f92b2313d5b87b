/*
 * Keeps a transparent margin around a window's content and paints a soft shadow in it, as long as
 * the screen is composited and has an RGBA visual. A change of compositing goes through
 * set_margin, which adjusts the content's margins, the smallest size and the window's size, then
 * tells the owner how far the margin grew. Each new allocation reshapes the pointer area, and each
 * draw repaints the shadow beneath the child. The margin width is the shared state behind all of
 * these.
 */
#include "host/linux/window_shadow.h"

namespace qz::host {
namespace {

// Darkness of the shadow at the content's edge; it fades out towards the margin's outer edge.
constexpr double kEdgeAlpha = 0.45;
// The shadow falls a little below the window.
constexpr int kDrop = 3;

// The fall-off of the shadow from the edge (0) outwards (1), roughly Gaussian.
void add_fade(cairo_pattern_t* pattern) {
  // Each pair is a position and a share of kEdgeAlpha: halfway out the alpha is 0.45 * 0.3 =
  // 0.135, and at the outer end it is 0.
  const double stops[][2] = {{0, 1}, {0.25, 0.62}, {0.5, 0.3}, {0.75, 0.1}, {1, 0}};
  for (const auto& [at, share] : stops) cairo_pattern_add_color_stop_rgba(pattern, at, 0, 0, 0, kEdgeAlpha * share);
}

// Takes over the caller's reference to the pattern and drops it after the fill, so a freshly
// created pattern can be passed straight in.
void fill_with(cairo_t* cr, cairo_pattern_t* pattern, double x, double y, double width, double height) {
  add_fade(pattern);
  cairo_set_source(cr, pattern);
  cairo_rectangle(cr, x, y, width, height);
  cairo_fill(cr);
  cairo_pattern_destroy(pattern);
}

// The shadow of the rectangle (x, y, w, h), spread over `spread` pixels around it: the rectangle
// itself, a linear fade along each side and a radial one at each corner.
void paint_shadow(cairo_t* cr, double x, double y, double w, double h, double spread) {
  const double r = x + w, b = y + h;
  cairo_set_source_rgba(cr, 0, 0, 0, kEdgeAlpha);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
  // Each gradient starts at the rectangle's edge and runs outwards, so stop 0 meets the solid fill
  // without a seam.
  fill_with(cr, cairo_pattern_create_linear(0, y, 0, y - spread), x, y - spread, w, spread);
  fill_with(cr, cairo_pattern_create_linear(0, b, 0, b + spread), x, b, w, spread);
  fill_with(cr, cairo_pattern_create_linear(x, 0, x - spread, 0), x - spread, y, spread, h);
  fill_with(cr, cairo_pattern_create_linear(r, 0, r + spread, 0), r, y, spread, h);
  // The corner squares reach beyond the circle's radius; there cairo extends the last stop, whose
  // alpha is 0, so nothing shows.
  fill_with(cr, cairo_pattern_create_radial(x, y, 0, x, y, spread), x - spread, y - spread, spread, spread);
  fill_with(cr, cairo_pattern_create_radial(r, y, 0, r, y, spread), r, y - spread, spread, spread);
  fill_with(cr, cairo_pattern_create_radial(x, b, 0, x, b, spread), x - spread, b, spread, spread);
  fill_with(cr, cairo_pattern_create_radial(r, b, 0, r, b, spread), r, b, spread, spread);
}

bool composited(GtkWidget* window) { return gdk_screen_is_composited(gtk_widget_get_screen(window)) != FALSE; }

}  // namespace

WindowShadow::WindowShadow(GtkWidget* window, GtkWidget* content, std::optional<GdkGeometry> min_content,
                           std::function<void(int)> on_margin_change)
    : window_(window), content_(content), min_content_(min_content), on_margin_change_(std::move(on_margin_change)) {
  GdkScreen* screen = gtk_widget_get_screen(window_);
  // Without an RGBA visual rgba_ stays false: the margin remains 0, compositing is not followed
  // and on_draw paints nothing.
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
    gtk_widget_set_visual(window_, visual);
    gtk_widget_set_app_paintable(window_, TRUE);
    rgba_ = true;
  }
  margin_ = rgba_ && composited(window_) ? kShadowMargin : 0;
  // Called directly, not through set_margin, so the owner gets no callback for the first margin
  // and has to include it in the initial size.
  apply_margin();
  g_signal_connect(window_, "draw", G_CALLBACK(&WindowShadow::on_draw), this);
  g_signal_connect(window_, "size-allocate", G_CALLBACK(&WindowShadow::on_size), this);
  // The id is kept because this handler sits on the screen, not on the window, and needs its own
  // disconnect.
  if (rgba_) composited_handler_ = g_signal_connect(screen, "composited-changed", G_CALLBACK(&on_composited), this);
}

// The window must still exist here, since its screen is looked up through it. The handlers carry
// `this` and would otherwise be called after the shadow is gone.
WindowShadow::~WindowShadow() {
  if (composited_handler_ != 0) g_signal_handler_disconnect(gtk_widget_get_screen(window_), composited_handler_);
  g_signal_handlers_disconnect_by_data(window_, this);
}

void WindowShadow::on_composited(GdkScreen*, gpointer self) {
  auto* shadow = static_cast<WindowShadow*>(self);
  shadow->set_margin(composited(shadow->window_) ? kShadowMargin : 0);
}

// The size is read while the old margin still applies. Going from 0 to 14, a 400 by 300 window
// becomes 428 by 328, so the content keeps its size.
void WindowShadow::set_margin(int margin) {
  const int growth = margin - margin_;
  if (growth == 0) return;
  gint width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  margin_ = margin;
  apply_margin();
  gtk_window_resize(GTK_WINDOW(window_), width + 2 * growth, height + 2 * growth);
  if (on_margin_change_) on_margin_change_(growth);
  gtk_widget_queue_draw(window_);
}

void WindowShadow::set_content(GtkWidget* content) {
  content_ = content;
  apply_margin();
}

void WindowShadow::apply_margin() {
  gtk_widget_set_margin_start(content_, margin_);
  gtk_widget_set_margin_end(content_, margin_);
  gtk_widget_set_margin_top(content_, margin_);
  gtk_widget_set_margin_bottom(content_, margin_);
  if (!min_content_) return;
  // Works on a copy, so repeated calls do not add up: a smallest content width of 300 gives 328
  // with a margin of 14 and 300 again without one.
  GdkGeometry hints = *min_content_;
  hints.min_width += 2 * margin_;
  hints.min_height += 2 * margin_;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
}

// The shape is given in window coordinates, so it has to be rebuilt for each allocated size.
void WindowShadow::on_size(GtkWidget*, GdkRectangle* allocation, gpointer self) {
  static_cast<WindowShadow*>(self)->apply_input_shape(allocation->width, allocation->height);
}

// Only the content takes the pointer; clicks on the shadow reach what lies below.
void WindowShadow::apply_input_shape(int width, int height) {
  if (margin_ == 0) {
    // A null region removes the shape, and the whole window takes the pointer again.
    gtk_widget_input_shape_combine_region(window_, nullptr);
    return;
  }
  // A 428 by 328 window with a margin of 14 takes input in 400 by 300 pixels from (14, 14). The
  // shadow's drop plays no part here.
  const cairo_rectangle_int_t content{margin_, margin_, width - 2 * margin_, height - 2 * margin_};
  cairo_region_t* region = cairo_region_create_rectangle(&content);
  gtk_widget_input_shape_combine_region(window_, region);
  cairo_region_destroy(region);
}

// Runs before the window draws its child: clears the margin and lays the shadow in it.
gboolean WindowShadow::on_draw(GtkWidget* window, cairo_t* cr, gpointer self) {
  auto* shadow = static_cast<WindowShadow*>(self);
  if (!shadow->rgba_) return FALSE;
  const int width = gtk_widget_get_allocated_width(window);
  const int height = gtk_widget_get_allocated_height(window);
  const int m = shadow->margin_;
  cairo_save(cr);
  // SOURCE replaces the pixels with full transparency; under OVER a transparent colour would
  // change nothing.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  // With a margin of 14 the shadow's rectangle starts at y = 17, so the top fade ends 3 pixels
  // inside the window and the last 3 pixels of the bottom fade are cut off.
  if (m > 0) paint_shadow(cr, m, m + kDrop, width - 2 * m, height - 2 * m, m);
  cairo_restore(cr);
  // FALSE lets GTK carry on and draw the child over the solid middle of the shadow.
  return FALSE;
}

}  // namespace qz::host
