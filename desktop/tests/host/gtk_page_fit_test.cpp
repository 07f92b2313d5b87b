// The main page in the GTK host's window, in the window's own engine, served by the program's
// route table over the sample law data: at every offered scale, in every design, no control is
// cut at the window's edge and no label breaks onto a second line. Screenshots of each design at
// 1.0 and 1.4 go to window-shots/ in the working folder.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "common/json_text.h"
#include "fake_command_services.h"
#include "host/desktop_host.h"
#include "host/geometry.h"
#include "host/overlay_upkeep.h"
#include "host/placement.h"
#include "host/window_commands.h"
#include "host/window_specs.h"
#include "server/http/local_listener.h"
#include "server/route_table.h"
#include "state/app_state.h"
#include "support/child_process.h"
#include "support/running_server.h"
#include "voice/voice_input.h"
#include "windowed_program.h"
#include "x_session.h"

namespace qz::host {
namespace {

using testing::eventually;

// What the player sees cut or split, as the page's own engine lays it out: each visible element
// whose box ends past the window's right edge or past a box that clips it, and each control
// (button, tab, summary, chip) whose text runs onto a second line or whose parts stack.
constexpr const char* kFaults = R"JS((() => {
  const out = [];
  const W = document.documentElement.clientWidth;
  const name = (e) => e.tagName.toLowerCase() + (e.id ? "#" + e.id : "") +
    (e.className && typeof e.className === "string" ? "." + e.className.trim().split(/\s+/).join(".") : "") +
    " «" + (e.textContent || "").trim().replace(/\s+/g, " ").slice(0, 24) + "»";
  const shown = (e) => {
    const r = e.getBoundingClientRect();
    if (r.width < 1 || r.height < 1) return null;
    const s = getComputedStyle(e);
    if (s.visibility === "hidden" || +s.opacity === 0) return null;
    return r;
  };
  const clipper = (e) => {
    for (let p = e.parentElement; p; p = p.parentElement) {
      const s = getComputedStyle(p);
      if (s.overflowX !== "visible") return p;
    }
    return null;
  };
  for (const e of document.querySelectorAll("#win *")) {
    const r = shown(e);
    if (!r || r.bottom < 0 || r.top > innerHeight) continue;
    if (e.closest("[hidden], .vmenu, svg")) continue;
    if (r.right > W + 1 && r.left < W) out.push("past the window's edge: " + name(e));
    const c = clipper(e);
    if (c && getComputedStyle(c).overflowX !== "auto" && getComputedStyle(c).overflowX !== "scroll") {
      const cr = c.getBoundingClientRect();
      const across = r.top < cr.bottom - 1 && r.bottom > cr.top + 1;
      if (across && r.right > cr.right + 1 && r.left < cr.right && getComputedStyle(e).textOverflow !== "ellipsis")
        out.push("cut by " + name(c) + ": " + name(e));
    }
  }
  // Controls with a short label; a long one (a question, a sentence) may wrap.
  for (const e of document.querySelectorAll("#win button, #win summary, #win [role=tab], #win .chip, #win .pen")) {
    const r = shown(e);
    if (!r || (e.textContent || "").trim().replace(/\s+/g, " ").length > 30) continue;
    const s = getComputedStyle(e);
    const line = parseFloat(s.lineHeight) || parseFloat(s.fontSize) * 1.3;
    const walker = document.createTreeWalker(e, NodeFilter.SHOW_TEXT);
    const tops = [];
    for (let t = walker.nextNode(); t; t = walker.nextNode()) {
      if (!t.textContent.trim() || t.parentElement.closest("svg")) continue;
      const range = document.createRange();
      range.selectNodeContents(t);
      for (const q of range.getClientRects()) if (q.width >= 1) tops.push(q.top + q.height / 2);
    }
    if (tops.length > 1 && Math.max(...tops) - Math.min(...tops) > line * 0.6) out.push("split: " + name(e));
  }
  return JSON.stringify([...new Set(out)]);
})())JS";

// The listener is shared with the serving thread; the port stays 0 until it is read back from the
// bound listener.
struct Served {
  std::shared_ptr<server::LocalListener> listener;
  std::uint16_t port = 0;
};

// One X session, server, host and page serve the whole suite; what changes between checks is the
// stored preferences and a reload. Scripts go through run, which turns the GTK loop itself, so the
// helpers must be called on the thread that owns that loop.
class GtkPageFitTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    x = new testing::XSession();
    // The 1 overwrites inherited values, so a desktop session already running does not get the
    // window; this has to come before make_host.
    for (const auto& [name, value] : x->env()) setenv(name.c_str(), value.c_str(), 1);
    dir = new testing::TempDir();
    const auto data = dir->path() / "laws";
    testing::ChildProcess made({.args = {"/usr/bin/python3", std::string(QZ_SOURCE_DIR) + "/scripts/make_sample_data.py",
                                         data.string()},
                                .stdout_fd = testing::kNullStream});
    ASSERT_EQ(made.wait_for(std::chrono::seconds(120)), 0) << "no sample data";
    // Port 0 lets the system pick a free port. Binding comes before the router is built, because
    // the app state takes the real port number.
    auto bound = server::LocalListener::bind(0);
    ASSERT_TRUE(bound) << bound.error().message;
    served = new Served{std::move(*bound), 0};
    served->port = served->listener->port();
    auto router = server::build_router(build_app_state(data, dir->path() / "data", served->port),
                                       std::make_shared<voice::VoiceInput>(voice::built_in_voice_settings()));
    // The thread holds its own copies of the listener and the router, so both outlive this
    // function. It is detached, and nothing waits for it.
    std::thread([l = served->listener, router] { (void)l->serve(router); }).detach();

    HostOptions options;
    options.web_data_dir = dir->path() / "webview";
    // The callback captures nothing and reads the static fakes at each call. "close" is answered
    // with false and never reaches the command handlers; other commands go through invoke_handler
    // with the fake services.
    options.on_command = [](Host& h, const std::string& label, const std::string& command, const Json& args,
                            std::function<void(Result<Json>)> reply) {
      if (command == "close") return false;
      return invoke_handler(CommandCall{command, args, label, &h, fakes->services, std::move(reply)});
    };
    options.on_close = [](Host&, const std::string&) { return true; };
    auto host_made = make_host(std::move(options));
    ASSERT_TRUE(host_made) << host_made.error().message;
    // Released from its unique_ptr, the host is not destroyed when this function ends, and the
    // tests use it through the static pointer.
    host = host_made->release();
    host->set_port(served->port);
    ASSERT_TRUE(host->create_window(main_window_spec("http://127.0.0.1:" + std::to_string(served->port))));
    move_main_to_corner(*host, monitor_work_area(*host, kMain, std::nullopt), scale_or_one(*host, kMain));
    host->show(kMain);
    // The view exists only once the window is created, and holds below evaluates its script in it,
    // so it is looked up between the two.
    view = find_view();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(holds("location.pathname === '/ui/' && document.getElementById('win') !== null"));
  }

  // The keep-on-top pass may wait for the loop, which only this thread runs: it runs while the
  // keeper stops.
  static void TearDownTestSuite() {
    // Written by the stopper thread and read by the loop thread, hence atomic. It turns true only
    // after the delete has returned, so the loop keeps turning for as long as the deletion may
    // need it.
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
      delete std::exchange(fakes, nullptr);
      stopped = true;
    });
    pump(30, [&] { return stopped.load(); });
    stopper.join();
  }

  // Each try first drains the pending GTK events without blocking, then asks the condition. The
  // condition may pump again: holds waits in pump for run, which waits in its own pump for the
  // script's answer.
  static bool pump(double seconds, const std::function<bool()>& until) {
    return eventually(seconds, [&] {
      while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
      return until();
    });
  }

  // The title must match exactly. Freeing the list releases only its cells; the windows still
  // belong to GTK.
  static WebKitWebView* find_view() {
    WebKitWebView* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* item = all; item != nullptr && found == nullptr; item = item->next) {
      const gchar* title = gtk_window_get_title(GTK_WINDOW(item->data));
      if (title != nullptr && std::string(title) == "Zumbrix5 AI") found = view_in(GTK_WIDGET(item->data));
    }
    g_list_free(all);
    return found;
  }

  // Searches depth first and stops at the first web view; a widget that is neither a web view nor
  // a container ends its branch with null.
  static WebKitWebView* view_in(GtkWidget* widget) {
    if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    WebKitWebView* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c != nullptr && found == nullptr; c = c->next) found = view_in(GTK_WIDGET(c->data));
    g_list_free(children);
    return found;
  }

  // The script's value as text; nothing when it fails or does not finish.
  static std::optional<std::string> run(const std::string& script) {
    struct Outcome {
      bool done = false;
      std::optional<std::string> text;
    } outcome;
    // The call returns at once and the answer arrives through the main loop, which is why the wait
    // below pumps. Length -1 means the script is null-terminated.
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* o = static_cast<Outcome*>(data);
          // A script that throws gives null here. The text then stays empty but done is still set,
          // so a failure ends the wait at once instead of using up the 30 seconds.
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
          if (value != nullptr) {
            // Undefined counts as no value, so a script run for its effect has to end in something
            // defined, as the "; 1" in open_with does.
            if (!jsc_value_is_undefined(value)) {
              gchar* text = jsc_value_to_string(value);
              o->text = text;
              g_free(text);
            }
            g_object_unref(value);
          }
          o->done = true;
        },
        &outcome);
    if (!pump(30, [&] { return outcome.done; })) return std::nullopt;
    return outcome.text;
  }

  // Does `action` until `selector` shows, again every 3 s: the page's first drawings may replace
  // what it opened.
  static bool shows_after(const std::string& selector, const std::string& action) {
    // The selector is tested first on every poll. Otherwise the action runs if the last try is
    // over 3000 ms old, and the closing false leaves success to a later poll. With a try at 0 ms,
    // a poll at 1000 skips it and one at 3001 repeats it. The time is stored before the action, so
    // an action that throws is also retried later. It lives on the page: a reload clears it, but a
    // second call on the same page waits out the first one's 3 seconds.
    return holds("document.querySelector(" + to_json_text(Json(selector)) +
                 ") || ((!window.qzTried || Date.now() - window.qzTried > 3000) && (window.qzTried = Date.now(), " + action +
                 ", false))");
  }

  // The double negation turns any value, a found element included, into "true" or "false". A
  // script that fails reads as not yet true and is tried again.
  static bool holds(const std::string& condition) {
    return pump(30, [&] { return run("String(!!(" + condition + "))").value_or("") == "true"; });
  }

  // The page loaded afresh with these preferences, its bridge there and its zoom applied.
  static void open_with(const std::string& design, double scale) {
    char prefs[200];
    std::snprintf(prefs, sizeof prefs, R"({"mo2":1,"design":"%s","scale":%.2f,"mode":"ai"})", design.c_str(), scale);
    // The preferences are JSON text and are encoded once more, which makes them a quoted script
    // string. They are stored before the reload so that the fresh page starts with them.
    ASSERT_TRUE(run("localStorage.setItem('prefs', " + to_json_text(Json(std::string(prefs))) + "); location.reload(); 1"));
    char zoom[40];
    std::snprintf(zoom, sizeof zoom, "%.2f", scale);
    // Consecutive calls always differ in scale, by 0.05 or from 1.40 back to 0.80, so a zoom left
    // by the previous page cannot satisfy the 0.001 tolerance.
    ASSERT_TRUE(pump(30, [&] {
      return std::abs(webkit_web_view_get_zoom_level(view) - scale) < 0.001 &&
             run("String(typeof host === 'object' && host !== null && document.querySelector('#out .home, #out *') !== null)")
                     .value_or("") == "true";
    })) << design << " at " << zoom;
    // The window takes the design's size.
    const double width = design == "a" ? 452 : design == "b" ? 930 : 1000;
    // The width depends on the design alone, so a larger zoom leaves the page less room: design a
    // at 1.4 lays out in about 452 / 1.4 = 323 CSS pixels.
    ASSERT_TRUE(pump(30, [&] { return std::abs(window_rect(*host, kMain).width - width) < 1; })) << design;
    // The fault script counts an element only if it starts left of this width, so at width 0 an
    // element at x = 10 would pass unnoticed.
    ASSERT_TRUE(holds("document.documentElement.clientWidth > 0"));
  }

  static std::vector<std::string> faults() {
    const auto text = run(kFaults);
    // Reported as a fault of its own, so a script that failed does not look like a page with no
    // faults.
    if (!text) return {"the check did not run"};
    std::vector<std::string> list;
    if (auto parsed = parse_json_text(*text, JsonReadRules{})) {
      for (const auto& item : *parsed) list.push_back(item.get<std::string>());
    }
    return list;
  }

  static void shoot(const std::string& name) {
    std::filesystem::create_directories("window-shots");
    testing::screenshot(x->display(), "window-shots/" + name + ".png");
  }

  static inline testing::XSession* x = nullptr;
  static inline testing::TempDir* dir = nullptr;
  static inline Served* served = nullptr;
  static inline Host* host = nullptr;
  // Created during static initialisation, so it is there before the host can pass on a command;
  // the teardown clears it.
  static inline testing::FakeCommandServices* fakes = new testing::FakeCommandServices();
  static inline WebKitWebView* view = nullptr;
};

TEST_F(GtkPageFitTest, NothingIsCutOrSplitAtAnyScaleInAnyDesign) {
  // These failures are not fatal, so one run lists the faults of every scale and design it
  // reaches.
  const auto check = [&](const std::string& where) {
    for (const auto& fault : faults()) ADD_FAILURE() << where << ": " << fault;
  };
  for (const std::string design : {"a", "b", "d"}) {
    // Whole percents give 13 exact steps per design and let the screenshot tests below compare
    // with 100 and 140 directly.
    for (int percent = 80; percent <= 140; percent += 5) {
      const std::string where = design + " " + std::to_string(percent) + "%";
      SCOPED_TRACE(where);
      open_with(design, percent / 100.0);
      // A failed ASSERT inside open_with leaves only that function, so the test has to stop here
      // itself.
      if (HasFatalFailure()) return;
      // The AI home with its tabs, then the whole law (in design b in the source pane, opened from a
      // norm there, with its penalties and dossier).
      check(where + " home");
      if (design == "b") {
        ASSERT_TRUE(shows_after("#pane [data-law]", "showInPane('lumora-ук-6.1')"));
        check(where + " norm");
        if (percent == 100 || percent == 140) shoot("fit-" + design + "-norm-" + std::to_string(percent));
        // The click needs the law link the norm has just put in the pane, so this step cannot come
        // before the one above.
        ASSERT_TRUE(shows_after(".lawread .toc", "document.querySelector('#pane [data-law]').click()"));
      } else {
        ASSERT_TRUE(shows_after(".lawread .toc", "openLaw('УК')"));
      }
      check(where + " law");
      if (percent == 100 || percent == 140) shoot("fit-" + design + "-" + std::to_string(percent));
    }
  }
}

}  // namespace
}  // namespace qz::host
