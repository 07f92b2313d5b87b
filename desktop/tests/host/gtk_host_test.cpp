// The GTK/WebKit host on a private X server, with pages of the test's own local server.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <cmath>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "common/json_text.h"
#include "fake_command_services.h"
#include "host/desktop_host.h"
#include "host/window_commands.h"
#include "state/app_state.h"
#include "server/http/local_listener.h"
#include "server/http/router.h"
#include "windowed_program.h"
#include "x_session.h"

namespace qz::host {
namespace {

using testing::eventually;

// The test page: reports what it can reach and every event it gets to /ui/report.
constexpr const char* kTestPage = R"HTML(<!doctype html><meta charset="utf-8">
<body style="margin:0;background:#1e3a5f;color:#fff;font:20px sans-serif"><p id="t">test page</p>
<script>
function report(o) { o.page = location.pathname + location.search; return fetch('/ui/report', {method: 'POST', body: JSON.stringify(o)}); }
function outcome(p) { return p.then(function (v) { return {ok: v}; }, function (e) { return {err: String(e)}; }); }
(async function () {
  var h = window.__qzHost;
  var r = {load: true, api: typeof h, handler: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.qzhost)};
  window.addEventListener('storage', function (e) { report({storage: e.key, value: e.newValue}); });
  if (h) {
    await h.listen('ping', function (e) {
      if (e.payload === 'store') { if (location.search === '?memo') localStorage.setItem('shared', 'from-memo'); return; }
      report({ping: e.payload});
    });
    r.ring = await outcome(h.invoke('ring', {kind: 'rec'}));
    r.zoom = await outcome(h.invoke('zoom', {f: 1.5}));
    r.bad = await outcome(h.invoke('zoom', {f: 'x'}));
    r.nope = await outcome(h.invoke('nope', {}));
    r.set_size = await outcome(h.invoke('plugin:window|set_size', {}));
    r.emit = await outcome(h.emit('memo'));
  }
  report(r);
})();
</script>)HTML";

// A page of another origin: no page API; a forged call gets no answer. No answer is proved by
// order: after the call the page changes its address (a frame has its parent do it), which the host
// sees after the call; the zoom the test then sets reaches the page after any answer. The page
// reports at every resize, with the width of its top page.
constexpr const char* kForeignPage = R"HTML(<!doctype html><meta charset="utf-8"><script>
var answered = false;
document.addEventListener('qz-host-reply', function () { answered = true; });
document.dispatchEvent(new CustomEvent('qz-host-call', {detail: JSON.stringify({id: 1, command: 'close', args: {}})}));
function report(width) {
  var r = {foreign: true, framed: window.top !== window, width: width, api: typeof window.__qzHost, answered: answered,
    handler: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.qzhost)};
  if (window.top === window) fetch('/ui/report', {method: 'POST', body: JSON.stringify(r)});
  else window.parent.postMessage({report: r}, '*');
}
if (window.top === window) {
  window.addEventListener('resize', function () { report(window.innerWidth); });
  history.replaceState(null, '', '#called');
} else {
  window.addEventListener('message', function (e) { report(e.data); });
  window.parent.postMessage('called', '*');
}
</script>)HTML";

// A page of ours holding a frame of another origin: the foreign page as a data address (every
// answer of our server refuses to be framed). It passes its width to the frame and the frame's
// reports to the report route.
constexpr const char* kFramingPage = R"HTML(<!doctype html><iframe></iframe><script>
fetch('/ui/foreign.html').then(function (r) { return r.text(); }).then(function (text) {
  document.querySelector('iframe').src = 'data:text/html;charset=utf-8,' + encodeURIComponent(text);
});
window.addEventListener('message', function (e) {
  if (e.data && e.data.report) {
    fetch('/ui/report', {method: 'POST', body: JSON.stringify(e.data.report)});
    return;
  }
  if (e.data !== 'called') return;
  var frame = document.querySelector('iframe').contentWindow;
  window.addEventListener('resize', function () { frame.postMessage(window.innerWidth, '*'); });
  history.replaceState(null, '', '#called');
});
</script>)HTML";

struct Reports {
  std::mutex lock;
  std::vector<Json> items;
  void add(const std::string& body) {
    std::lock_guard guard(lock);
    if (auto v = parse_json_text(body, JsonReadRules{})) items.push_back(*v);
  }
  std::vector<Json> copy() {
    std::lock_guard guard(lock);
    return items;
  }
  int count(const std::string& key) {
    int n = 0;
    for (const auto& r : copy()) n += r.contains(key) ? 1 : 0;
    return n;
  }
};

// A local server of the test: the test pages and the report route.
struct TestServer {
  std::shared_ptr<AppState> state;
  std::shared_ptr<server::LocalListener> listener;
  std::uint16_t port = 0;

  TestServer(const std::filesystem::path& dir, Reports& reports, std::string framed_page) {
    auto bound = server::LocalListener::bind(0);
    if (!bound) throw std::runtime_error(bound.error().message);
    listener = std::move(*bound);
    port = listener->port();
    state = build_app_state(dir, dir / "data", port);
    auto router = std::make_shared<server::Router>(state);
    auto html = [](std::string body) {
      return [body](AppState&, const server::HttpRequest&) {
        server::HttpResponse r;
        r.set_header("Content-Type", "text/html; charset=utf-8");
        r.body = body;
        return r;
      };
    };
    router->route("GET", "/ui/test.html", html(kTestPage))
        .route("GET", "/ui/foreign.html", html(kForeignPage))
        .route("GET", "/ui/framed.html", html(std::move(framed_page)))
        .route("POST", "/ui/report", [&reports](AppState&, const server::HttpRequest& request) {
          reports.add(request.body);
          server::HttpResponse r;
          r.body = "{}";
          return r;
        });
    std::thread([l = listener, router] { (void)l->serve(router); }).detach();
  }
};

class GtkHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    x = new testing::XSession();
    for (const auto& [name, value] : x->env()) setenv(name.c_str(), value.c_str(), 1);
    dir = new testing::TempDir();
    foreign = new TestServer(dir->path(), *reports, "");
    local = new TestServer(dir->path(), *reports, kFramingPage);
    HostOptions options;
    options.web_data_dir = dir->path() / "webview";
    options.on_command = [](Host& h, const std::string& label, const std::string& command, const Json& args,
                            std::function<void(Result<Json>)> reply) {
      // A close would end the test program as if it had passed: it is counted instead.
      if (command == "close") {
        ++closes;
        reply(Json(nullptr));
        return true;
      }
      return invoke_handler(CommandCall{command, args, label, &h, fakes->services, std::move(reply)});
    };
    options.on_close = [](Host&, const std::string&) { return true; };
    auto made = make_host(std::move(options));
    ASSERT_TRUE(made) << made.error().message;
    host = made->release();
    host->set_port(local->port);
  }

  // Turns the event loop until `until` holds or the time is up.
  static bool pump(double seconds, const std::function<bool()>& until) {
    return eventually(seconds, [&] {
      while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
      return until();
    });
  }

  static WindowSpec spec(const std::string& label, const std::string& url) {
    WindowSpec s;
    s.label = label;
    s.url = url;
    s.title = "test " + label;
    s.inner_size = {400, 300};
    return s;
  }

  static std::string url(const TestServer& server, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(server.port) + path;
  }

  // The window's page has sent its forged call: its address says so.
  static bool called(const std::string& label) {
    const auto address = host->current_url(label);
    return address && address->ends_with("#called");
  }

  // A report of the foreign page written after the window's zoom of 2 reached the page: the width
  // of its top page is half the window's.
  static bool zoomed_report(const std::string& label, bool framed) {
    const auto size = host->client_size(label);
    if (!size) return false;
    for (const auto& r : reports->copy()) {
      if (r.contains("foreign") && r["framed"] == framed && r["width"].is_number() &&
          std::abs(r["width"].get<double>() * 2 - size->width) <= 2) {
        return true;
      }
    }
    return false;
  }

  static Json report_for(const std::string& page, const std::string& key) {
    for (const auto& r : reports->copy()) {
      if (r.value("page", "") == page && r.contains(key)) return r;
    }
    return nullptr;
  }

  static inline testing::XSession* x = nullptr;
  static inline testing::TempDir* dir = nullptr;
  static inline Reports* reports = new Reports();
  static inline TestServer* local = nullptr;
  static inline TestServer* foreign = nullptr;
  static inline Host* host = nullptr;
  static inline testing::FakeCommandServices* fakes = new testing::FakeCommandServices();
  static inline int closes = 0;
};

TEST_F(GtkHostTest, ChannelChecksEveryCallAndCarriesEvents) {
  ASSERT_TRUE(host->create_window(spec("main", url(*local, "/ui/test.html?main"))));
  ASSERT_TRUE(host->create_window(spec("bubble", url(*local, "/ui/test.html?bubble"))));
  host->show("main");
  host->show("bubble");
  ASSERT_TRUE(pump(45, [] { return !report_for("/ui/test.html?main", "api").is_null() &&
                                   !report_for("/ui/test.html?bubble", "api").is_null(); }));
  const Json r = report_for("/ui/test.html?main", "api");
  EXPECT_EQ(r["api"], "object");
  EXPECT_EQ(r["handler"], "undefined") << "the channel's handler stays in its own script world";
  EXPECT_EQ(r["ring"], Json({{"ok", nullptr}}));
  EXPECT_EQ(r["zoom"], Json({{"ok", nullptr}}));
  EXPECT_NE(r["bad"]["err"].get<std::string>().find("`f`"), std::string::npos) << r.dump();
  EXPECT_EQ(r["nope"]["err"], "Command nope not allowed by ACL");
  EXPECT_EQ(r["set_size"]["err"], "Command plugin:window|set_size not allowed by ACL");
  EXPECT_EQ(r["emit"], Json({{"ok", nullptr}}));

  // Events reach every page: `ring` from the command (the bubble exists), `memo` from a page.
  host->emit("ping", Json{{"n", 7}});
  ASSERT_TRUE(pump(30, [] { return reports->count("ping") >= 2; }));
  for (const auto& item : reports->copy()) {
    if (item.contains("ping")) {
      EXPECT_EQ(item["ping"], Json({{"n", 7}}));
    }
  }

  // One shared browser storage: a write in one window is a storage event in the others.
  ASSERT_TRUE(host->create_window(spec("memo", url(*local, "/ui/test.html?memo"))));
  host->show("memo");
  ASSERT_TRUE(pump(30, [] { return !report_for("/ui/test.html?memo", "api").is_null(); }));
  host->emit("ping", Json("store"));
  ASSERT_TRUE(pump(30, [] { return reports->count("storage") >= 2; }));
  for (const auto& item : reports->copy()) {
    if (!item.contains("storage")) continue;
    EXPECT_EQ(item["value"], "from-memo");
    EXPECT_NE(item["page"], "/ui/test.html?memo");
  }
  EXPECT_EQ(host->current_url("memo"), url(*local, "/ui/test.html?memo"));
}

TEST_F(GtkHostTest, ForeignPagesAndFramesGetNoChannel) {
  ASSERT_TRUE(host->create_window(spec("main", url(*foreign, "/ui/foreign.html"))));
  host->show("main");
  ASSERT_TRUE(pump(45, [] { return called("main"); }));
  ASSERT_TRUE(host->set_zoom("main", 2.0));
  ASSERT_TRUE(pump(45, [] { return zoomed_report("main", false); }));
  ASSERT_TRUE(host->create_window(spec("memo", url(*local, "/ui/framed.html"))));
  host->show("memo");
  ASSERT_TRUE(pump(45, [] { return called("memo"); }));
  ASSERT_TRUE(host->set_zoom("memo", 2.0));
  ASSERT_TRUE(pump(45, [] { return zoomed_report("memo", true); }));
  for (const auto& item : reports->copy()) {
    if (!item.contains("foreign")) continue;
    EXPECT_EQ(item["api"], "undefined");
    EXPECT_EQ(item["handler"], "undefined");
    EXPECT_EQ(item["answered"], false);
  }
  EXPECT_EQ(closes, 0) << "a forged call reached the commands";
}

// The windows after the first wait for its page before they load; a first page that fails holds
// nobody up.
TEST_F(GtkHostTest, WindowsBesideAFirstWindowWhosePageFailsStillLoad) {
  std::uint16_t refused = 0;
  {
    auto bound = server::LocalListener::bind(0);
    ASSERT_TRUE(bound) << bound.error().message;
    refused = (*bound)->port();
  }
  ASSERT_TRUE(host->create_window(spec("main", "http://127.0.0.1:" + std::to_string(refused) + "/ui/test.html")));
  ASSERT_TRUE(host->create_window(spec("memo", url(*local, "/ui/test.html?beside-failed"))));
  host->show("main");
  host->show("memo");
  EXPECT_EQ(host->current_url("memo"), url(*local, "/ui/test.html?beside-failed"));
  ASSERT_TRUE(pump(45, [] { return !report_for("/ui/test.html?beside-failed", "load").is_null(); }));
}

// The live page processes that are children of this process.
std::vector<pid_t> page_processes() {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');
    const auto open = line.find('(');
    if (close == std::string::npos || open == std::string::npos) continue;
    const std::string name = line.substr(open + 1, close - open - 1);
    int ppid = 0;
    char state = 0;
    std::sscanf(line.c_str() + close + 2, "%c %d", &state, &ppid);
    if (ppid == getpid() && state != 'Z' && name.rfind("WebKitWebProces", 0) == 0) found.push_back(std::stoi(entry.path().filename()));
  }
  return found;
}

TEST_F(GtkHostTest, ThreeWindowsShareOnePageProcessAndComeBackInOneWhenItIsKilled) {
  const std::vector<std::string> labels{"main", "bubble", "memo"};
  auto loads = [](const std::string& label) {
    int n = 0;
    for (const auto& r : reports->copy()) n += r.contains("load") && r["page"] == "/ui/test.html?crash-" + label;
    return n;
  };
  auto each_loaded = [&](int times) {
    for (const auto& label : labels) {
      if (loads(label) < times) return false;
    }
    return true;
  };
  for (const auto& label : labels) {
    WindowSpec s = spec(label, url(*local, "/ui/test.html?crash-" + label));
    s.transparent = label == "bubble";
    ASSERT_TRUE(host->create_window(s));
    host->show(label);
  }
  ASSERT_TRUE(pump(45, [&] { return each_loaded(1); }));
  const auto processes = page_processes();
  ASSERT_EQ(processes.size(), 1u) << "the transparent bubble shares the page process of main and memo";

  // The views come back together in one new process, every time.
  for (int crash = 2; crash <= 3; ++crash) {
    kill(page_processes().at(0), SIGKILL);
    ASSERT_TRUE(pump(45, [&] { return each_loaded(crash); })) << "every page came back by itself";
    EXPECT_EQ(page_processes().size(), 1u) << "after crash " << crash - 1;
  }
}

}  // namespace
}  // namespace qz::host
