#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "support/raw_http.h"
#include "support/running_server.h"
#include "windowed_program.h"
#include "x_session.h"

namespace qz::testing {
namespace {

bool has(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

std::string describe(const std::vector<XWindowInfo>& list) {
  std::string text;
  for (const auto& w : list) {
    text += w.name + " " + std::to_string(w.width) + "x" + std::to_string(w.height) + "+" + std::to_string(w.x) + "+" +
            std::to_string(w.y) + (w.mapped ? " mapped" : " unmapped") + (w.override_redirect ? " override" : "") + "\n";
  }
  return text;
}

class WindowedProgramTest : public ::testing::Test {
 protected:
  std::vector<std::pair<std::string, std::string>> env(bool with_port = true) {
    auto vars = x.env();
    vars.emplace_back("QZ_DESK_DATA", data.path().string());
    vars.emplace_back("QZ_APP_ROOT", root.path().string());
    vars.emplace_back("QZ_NO_UPDATE", "");
    if (with_port) vars.emplace_back("QZ_PORT", "0");
    return vars;
  }

  // The one client window named `name`, once it exists.
  std::optional<XWindowInfo> window(const std::string& name) {
    std::optional<XWindowInfo> found;
    eventually(30, [&] {
      const auto list = find_windows(x.display(), name);
      for (const auto& w : list) {
        if (w.width > 1 && (w.mapped || name != "Памятка · Zumbrix5 AI")) found = w;
      }
      return found.has_value();
    });
    return found;
  }

  XSession x;
  TempDir data;
  TempDir root;
};

TEST_F(WindowedProgramTest, WindowsAreBuiltPlacedAndParked) {
  WindowedProgram program({}, env());
  const auto port = program.wait_for_port();
  ASSERT_TRUE(port.has_value());

  // main: in the top-right corner, 24 px in, on top; the bubble and the memo parked but shown.
  std::optional<XWindowInfo> main, bubble, memo;
  ASSERT_TRUE(eventually(45, [&] {
    main = bubble = memo = std::nullopt;
    for (const auto& w : find_windows(x.display(), "Zumbrix5 AI")) {
      if (w.width == 452 && w.mapped) main = w;
      if (w.width == 56 && w.mapped) bubble = w;
    }
    for (const auto& w : find_windows(x.display(), "Памятка · Zumbrix5 AI")) {
      if (w.mapped) memo = w;
    }
    return main && bubble && memo && main->x == 1920 - 452 - 24 && bubble->x == -30000 && memo->x == -30000;
  })) << describe(find_windows(x.display(), "Zumbrix5 AI")) << describe(find_windows(x.display(), "Памятка · Zumbrix5 AI"));
  EXPECT_EQ(main->y, 24);
  EXPECT_EQ(main->height, 720);
  EXPECT_TRUE(has(main->net_wm_state, "_NET_WM_STATE_ABOVE"));
  EXPECT_EQ(bubble->y, -30000);
  EXPECT_EQ(bubble->height, 56);
  EXPECT_TRUE(bubble->override_redirect);
  EXPECT_EQ(memo->width, 720);
  EXPECT_EQ(memo->height, 520);

  // The app-control routes answer; /ui/show brings nothing new while main is shown.
  const auto update = http_request(*port, "GET", "/ui/update");
  EXPECT_EQ(update.status, 200);
  EXPECT_EQ(update.body, std::string(R"({"enabled":false,"new_version":"","progress":0.0,"state":"idle","version":")") +
                             QZ_VERSION_VALUE + R"("})");

  // First start: the start entry with the quoted program path and --autostart, and the marker.
  std::ifstream entry(x.home() / ".config/autostart/zumbrix5-ai.desktop");
  std::string text((std::istreambuf_iterator<char>(entry)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Exec=\"" + program_path().string() + "\" --autostart"), std::string::npos) << text;
  EXPECT_TRUE(std::filesystem::exists(x.home() / ".config/zumbrix5/autostart_chosen"));

  // Closing the bubble or the memo is refused; closing main ends the program with 0.
  request_close(x.display(), bubble->id);
  request_close(x.display(), memo->id);
  // The answer to a ping comes after both close requests were handled.
  ASSERT_TRUE(answers_ping(x.display(), memo->id));
  EXPECT_FALSE(program.wait_for_exit(0).has_value());
  EXPECT_EQ(find_windows(x.display(), "Памятка · Zumbrix5 AI").size(), 1u);
  EXPECT_EQ(http_request(*port, "GET", "/ui/update").status, 200);
  request_close(x.display(), main->id);
  EXPECT_EQ(program.wait_for_exit(30), 0);
}

TEST_F(WindowedProgramTest, AutostartKeepsMainHiddenAndRespectsTheChoice) {
  // The player switched autostart off earlier: the marker exists, the entry does not.
  write_file(x.home() / ".config/zumbrix5/autostart_chosen", "1\n");
  WindowedProgram program({"--autostart"}, env());
  ASSERT_TRUE(program.wait_for_port().has_value());
  ASSERT_TRUE(eventually(30, [&] {
    for (const auto& w : find_windows(x.display(), "Zumbrix5 AI")) {
      if (w.width == 56 && w.mapped) return true;
    }
    return false;
  }));
  int mains = 0;
  for (const auto& w : find_windows(x.display(), "Zumbrix5 AI")) {
    if (w.width != 452) continue;
    ++mains;
    EXPECT_FALSE(w.mapped) << "main stays hidden after a start at log-on";
  }
  EXPECT_EQ(mains, 1) << "the main window exists, hidden";
  EXPECT_FALSE(std::filesystem::exists(x.home() / ".config/autostart/zumbrix5-ai.desktop"));
}

TEST_F(WindowedProgramTest, SecondStartHandsOverToTheFirst) {
  // Without QZ_PORT the program is single-instance; the test build takes a free port then.
  auto vars = env(false);
  vars.emplace_back("QZ_TEST_DEFAULT_PORT", "0");
  WindowedProgram first({"--autostart"}, vars, test_program_path());
  const auto port = first.wait_for_port();
  ASSERT_TRUE(port.has_value());
  WindowedProgram second({}, vars, test_program_path());
  EXPECT_EQ(second.wait_for_exit(30), 0) << "the second start ends after handing over";
  // The first instance shows its main window, which --autostart had kept hidden.
  EXPECT_TRUE(eventually(30, [&] {
    for (const auto& w : find_windows(x.display(), "Zumbrix5 AI")) {
      if (w.width == 452 && w.mapped && w.x == 1920 - 452 - 24) return true;
    }
    return false;
  }));
  // The knock has been handled: the first instance goes on serving.
  EXPECT_EQ(http_request(*port, "GET", "/ui/update").status, 200);
  EXPECT_FALSE(first.wait_for_exit(0).has_value());
}

TEST(WindowedProgramStart, TakenPortEndsTheStart) {
  XSession x(false);
  TempDir data, root;
  const int holder = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  listen(holder, 1);
  socklen_t length = sizeof address;
  getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
  auto vars = x.env();
  vars.emplace_back("QZ_DESK_DATA", data.path().string());
  vars.emplace_back("QZ_APP_ROOT", root.path().string());
  vars.emplace_back("QZ_NO_UPDATE", "1");
  vars.emplace_back("QZ_PORT", std::to_string(ntohs(address.sin_port)));
  WindowedProgram program({}, vars);
  const auto status = program.wait_for_exit(30);
  close(holder);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 1) << "the start fails with its message, not a crash";
  EXPECT_TRUE(find_windows(x.display(), "Zumbrix5 AI").empty());
}

}  // namespace
}  // namespace qz::testing
