// The memo routes with a desktop shell: its Downloads folder and its file reveal.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "state/app_state.h"
#include "platform/app_root.h"
#include "server/http/responses.h"
#include "server/routes/memo_routes.h"
#include "support/running_server.h"

namespace qz::server {
namespace {

namespace fs = std::filesystem;

struct FakeShell : DesktopShell {
  std::optional<fs::path> downloads;
  std::vector<fs::path> revealed;
  std::optional<fs::path> downloads_folder() override { return downloads; }
  void reveal_file(const fs::path& file) override { revealed.push_back(file); }
  void show_main_window() override {}
};

HttpRequest post(const std::string& target, std::string body = {}) {
  HttpRequest request;
  request.method = "POST";
  request.target = target;
  request.body = std::move(body);
  return request;
}

// The handler's answer as the router sends it.
HttpResponse answer(Result<HttpResponse> handled) { return handled ? *handled : error_response(handled.error()); }

TEST(MemoShellTest, TheShellsDownloadsFolderIsTriedOnceAndSavedFilesAreRevealed) {
  testing::TempDir dir;
  fs::create_directories(dir.path() / "root" / "data");
  fs::create_directories(dir.path() / "profile" / "Downloads");
  fs::create_directories(dir.path() / "known");
  platform::set_app_root_dir(dir.path() / "root");
  // The platform's Downloads folder: the home's (no program thread runs here).
  setenv("HOME", (dir.path() / "profile").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir.path() / "profile" / ".config").c_str(), 1);
  AppState state(AppStateOptions{.law_data_dir = dir.path() / "law", .app_data_dir = dir.path() / "root" / "data"});

  // Without a shell: the home's Downloads, and nothing to reveal.
  MemoRoutes headless;
  EXPECT_EQ(answer(headless.save(state, post("/ui/memo/save?name=a", "1"))).status, 200);
  EXPECT_TRUE(fs::exists(dir.path() / "profile" / "Downloads" / "a.html"));
  EXPECT_EQ(answer(headless.show(state, post("/ui/memo/show"))).body, R"({"ok":true})");

  // A shell that names no Downloads folder: the home's, and the saved file is revealed.
  auto shell = std::make_shared<FakeShell>();
  MemoRoutes memo(shell);
  EXPECT_EQ(answer(memo.save(state, post("/ui/memo/save?name=a", "2"))).status, 200);
  EXPECT_EQ(answer(memo.show(state, post("/ui/memo/show"))).body, R"({"ok":true})");
  EXPECT_EQ(shell->revealed, (std::vector<fs::path>{dir.path() / "profile" / "Downloads" / "a.html"}));

  struct Case {
    std::optional<fs::path> downloads;
    fs::path folder;
  } const cases[] = {
      {dir.path() / "known", dir.path() / "known"},
      {dir.path() / "missing", dir.path() / "root" / "data"},  // not the home's folder
      {std::nullopt, dir.path() / "profile" / "Downloads"},
  };
  for (const auto& c : cases) {
    shell->downloads = c.downloads;
    shell->revealed.clear();
    const auto saved = answer(memo.save(state, post("/ui/memo/save?name=memo", "<p>x</p>")));
    EXPECT_EQ(saved.status, 200);
    EXPECT_TRUE(fs::exists(c.folder / "memo.html")) << c.folder;
    EXPECT_EQ(saved.body, to_json_text(Json{{"path", (c.folder / "memo.html").string()}}));
    EXPECT_EQ(answer(memo.show(state, post("/ui/memo/show"))).body, R"({"ok":true})");
    EXPECT_EQ(shell->revealed, (std::vector<fs::path>{c.folder / "memo.html"}));
    fs::remove(c.folder / "memo.html");
  }

  // A refused name leaves the remembered file as it was.
  shell->revealed.clear();
  EXPECT_EQ(answer(memo.save(state, post("/ui/memo/save?name=..", "x"))).status, 400);
  memo.show(state, post("/ui/memo/show"));
  EXPECT_EQ(shell->revealed, (std::vector<fs::path>{dir.path() / "profile" / "Downloads" / "memo.html"}));
}

}  // namespace
}  // namespace qz::server
