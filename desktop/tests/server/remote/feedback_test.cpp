// The feedback log and its forwarding through the real program and the fake web service.
#include <regex>
#include <sstream>
#include <iostream>
#include <thread>

#include "remote_fixture.h"
#include "server/remote/feedback_route.h"
#include "support/other_user.h"
#include "support/placed_files.h"
#include "support/write_records.h"

#include <unistd.h>

namespace qz::testing {
namespace {

// Posts feedback to the program and then reads three places: the log file in the app data folder,
// the requests the fake service saw, and the program's standard error. The local line comes first:
// it is written whether or not anyone is signed in, and a failing service does not change the ok
// answer, while a log that cannot be written gives 503. Tests that read standard error set
// stderr_fd and then call start again, because SetUp has already started a program without it.
class FeedbackTest : public RemoteRouteTest {
 protected:
  void SetUp() override {
    RemoteRouteTest::SetUp();
    start();
  }
  std::vector<std::string> log_lines() {
    std::vector<std::string> lines;
    std::istringstream in(read_text(app_data() / "proto_feedback.jsonl"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Called while the program is already running: the tests expect the token in the next post
  // without a restart, so the session file must not be read at start-up alone.
  void sign_in() { write_file(app_data() / "session.json", R"({"name":"n","token":"fb-token"})"); }
};

// Keys are written sorted, so ts lands between server and version, and taking the stamp out leaves
// the two commas in the expected text. A body that is not an object, such as 42, still gives a
// line with the stamp alone. A line break inside a value stays escaped, which keeps each record on
// one line.
TEST_F(FeedbackTest, EachPostIsOneStampedLine) {
  const std::string page_fields =
      R"({"server":"server_15_Lumora","version":"1.1.16","mode":"ai","design":"d","question":"Штраф?","mark":1,"note":"","answer":{"text":"да"}})";
  struct Case {
    std::string body;
    std::string expected_without_ts;  // the line with the stamp taken out
  } const cases[] = {
      {page_fields,
       R"({"answer":{"text":"да"},"design":"d","mark":1,"mode":"ai","note":"","question":"Штраф?","server":"server_15_Lumora",,"version":"1.1.16"})"},
      {R"([1,2])", R"({})"},
      {R"(42)", R"({})"},
      {R"({"z":null,"a":"\u00e9\n"})", R"({"a":"é\n",,"z":null})"},
  };
  const std::regex stamp(R"("ts":"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d")");
  for (const auto& c : cases) {
    std::filesystem::remove(app_data() / "proto_feedback.jsonl");
    const auto r = post("/ui/feedback", c.body);
    EXPECT_EQ(r.status, 200) << c.body;
    EXPECT_EQ(r.body, R"({"ok":true})");
    const std::string text = read_text(app_data() / "proto_feedback.jsonl");
    ASSERT_FALSE(text.empty()) << c.body;
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\r'), std::string::npos);
    const std::string line = text.substr(0, text.size() - 1);
    EXPECT_TRUE(std::regex_search(line, stamp)) << line;
    EXPECT_EQ(std::regex_replace(line, stamp, ""), c.expected_without_ts) << line;
  }
  // A posted ts replaces the stamp.
  std::filesystem::remove(app_data() / "proto_feedback.jsonl");
  post("/ui/feedback", R"({"ts":"mine","mark":0})");
  EXPECT_EQ(log_lines(), std::vector<std::string>{R"({"mark":0,"ts":"mine"})"});
  // Signed out: nothing leaves the computer.
  EXPECT_TRUE(fake->requests().empty());
  // The player's questions are readable by the player alone.
  EXPECT_EQ(std::filesystem::status(app_data() / "proto_feedback.jsonl").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// The log starts out readable by group and others. One post must narrow it to the owner and append
// after the earlier line, not replace it.
TEST_F(FeedbackTest, AnEarlierLogBecomesTheOwnersAloneAndAFailedWriteIsNoSuccess) {
  const auto log = app_data() / "proto_feedback.jsonl";
  write_file(log, "{\"mark\":0,\"ts\":\"earlier\"}\n");
  namespace fs = std::filesystem;
  fs::permissions(log, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(post("/ui/feedback", R"({"mark":1})").body, R"({"ok":true})");
  EXPECT_EQ(fs::status(log).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(log_lines().size(), 2u);
  EXPECT_EQ(log_lines()[0], R"({"mark":0,"ts":"earlier"})");

  // Nothing can be written where a folder stands in the log's place.
  fs::remove(log);
  fs::create_directory(log);
  const auto failed = post("/ui/feedback", R"({"mark":1})");
  EXPECT_EQ(failed.status, 503);
  EXPECT_NE(failed.body, R"({"ok":true})");
}

// Puts a different kind of file in the log's place each round and posts once. Either the line is
// appended and nothing is reported, or the post gives 503, the file keeps its shape and exactly
// one error line names the log's path.
TEST_F(FeedbackTest, TheLogIsAppendedToOnlyAsAFileOfItsOwnNeverThroughALink) {
  namespace fs = std::filesystem;
  WriteRecords errors;
  stderr_fd = errors.child_end();
  const auto log = app_data() / "proto_feedback.jsonl";
  const std::string earlier = "{\"mark\":0,\"ts\":\"earlier\"}\n";
  for (const PlacedKind kind : placed_kinds()) {
    SCOPED_TRACE(placed_kind_name(kind));
    if (kind == PlacedKind::foreign_owner) {
      // The program runs as another user and owns its folders; the log stays the test's.
      const auto as_owner = program_as_tree_owner(app_data(), dir.path() / "root");
      if (!as_owner) continue;
      wrapper = *as_owner;
    }
    place_file(kind, log, dir.path() / "aside", earlier);
    const FileShape before = file_shape(log);
    // A post narrows the log's mode to the owner's. If that went through a link to this device, it
    // would change the device for the whole machine, so the mode is compared again at the end of
    // the round.
    const mode_t device_mode = file_shape("/dev/null").mode;
    start();
    // Throws away what start-up wrote, so that the lines taken after the post belong to the post
    // alone.
    errors.take();
    const auto r = post("/ui/feedback", R"({"mark":1})");
    const auto lines = errors.take();
    // Root may write a file whatever its mode.
    const bool written = kind == PlacedKind::regular || (kind == PlacedKind::read_only && geteuid() == 0);
    if (written) {
      EXPECT_EQ(r.body, R"({"ok":true})");
      ASSERT_EQ(log_lines().size(), 2u);
      EXPECT_EQ(log_lines()[0] + "\n", earlier);
      EXPECT_EQ(fs::status(log).permissions(), fs::perms::owner_read | fs::perms::owner_write);
      EXPECT_EQ(lines, std::vector<std::string>{});
    } else {
      EXPECT_EQ(r.status, 503);
      EXPECT_EQ(file_shape(log), before) << "the log, and what a link there leads to, stay as they were";
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_TRUE(lines[0].starts_with("local server: " + log.string() + ": ")) << lines[0];
      EXPECT_TRUE(lines[0].ends_with("\n")) << lines[0];
    }
    EXPECT_EQ(file_shape("/dev/null").mode, device_mode);
  }
}

// Makes 32 posts fail at once and checks that their error lines do not mix. A line written in two
// calls would arrive as two records and push the count above 32.
TEST_F(FeedbackTest, FailureLinesReachStandardErrorWholeUnderConcurrency) {
  WriteRecords errors;
  stderr_fd = errors.child_end();
  start();
  errors.take();  // what start-up says of the test's law data
  // Nothing can be written where a folder stands in the log's place: each post logs a line.
  std::filesystem::create_directories(app_data() / "proto_feedback.jsonl");
  constexpr int kPosts = 32;
  std::vector<int> statuses(kPosts);
  std::vector<std::thread> threads;
  for (int i = 0; i < kPosts; ++i) {
    // Each thread writes only its own element of statuses, so no lock is needed; the elements are
    // read after all threads have joined.
    threads.emplace_back([&, i] { statuses[i] = post("/ui/feedback", R"({"mark":1})").status; });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kPosts; ++i) EXPECT_EQ(statuses[i], 503) << i;
  // Each write arrives as one record: every line must have been written with one call.
  const auto lines = errors.take();
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(kPosts));
  const std::string expected =
      "local server: " + (app_data() / "proto_feedback.jsonl").string() + ": Is a directory (os error 21)\n";
  for (const auto& line : lines) EXPECT_EQ(line, expected);
}

// A missing or wrong content type gives 415 even with a valid body, and a broken or empty body
// under the right type gives 400. Parameters, a +json suffix and capital letters in the type are
// accepted. Only the three accepted posts leave a line in the log.
TEST_F(FeedbackTest, RejectsWhatIsNotAJsonBody) {
  struct Case {
    std::vector<std::string> headers;
    std::string body;
    int status;
  } const cases[] = {
      {{}, "{}", 415},
      {{"Content-Type: text/plain"}, "{}", 415},
      {{"Content-Type: application/json"}, "{", 400},
      {{"Content-Type: application/json"}, "", 400},
  };
  for (const auto& c : cases) EXPECT_EQ(post("/ui/feedback", c.body, c.headers).status, c.status) << c.body;
  for (const char* type : {"Content-Type: application/json; charset=utf-8", "Content-Type: application/problem+json",
                           "Content-Type: Application/JSON"}) {
    EXPECT_EQ(post("/ui/feedback", "{}", {type}).status, 200) << type;
  }
  EXPECT_EQ(log_lines().size(), 3u);
}

// The requests are read as soon as post returns, so the forwarding has to be over before the page
// gets its answer. The service receives the same text as the log line, stamp included.
TEST_F(FeedbackTest, SignedInFeedbackGoesToTheServiceAfterTheLineIsWritten) {
  sign_in();
  fake->script("POST", "/ai/v1/feedback", json{{"json", json::object()}});
  post("/ui/feedback", R"({"mark":1,"question":"Как?"})");
  const auto seen = fake->requests("/ai/v1/feedback");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["headers"]["authorization"], "Bearer fb-token");
  EXPECT_EQ(seen[0]["headers"]["content-type"], "application/json");
  EXPECT_FALSE(seen[0]["headers"].contains("x-qz-device"));
  EXPECT_EQ(seen[0]["body"].get<std::string>(), log_lines().at(0));

  // A failing service loses no record and still answers ok.
  for (const json& answer : {json{{"status", 500}, {"body", "<html>"}}, json{{"drop", true}}}) {
    fake->script("POST", "/ai/v1/feedback", answer);
    EXPECT_EQ(post("/ui/feedback", R"({"mark":0})").body, R"({"ok":true})");
  }
  start({{"QZ_REMOTE", "http://127.0.0.1:" + std::to_string(closed_port())}});
  EXPECT_EQ(post("/ui/feedback", R"({"mark":2})").body, R"({"ok":true})");
  // One line from the first post, two from the failing answers and one from the closed port.
  EXPECT_EQ(log_lines().size(), 4u);
}

TEST_F(FeedbackTest, ATokenTheRuleRefusesIsNotSentAndTheLineIsStillWritten) {
  fake->script("POST", "/ai/v1/feedback", json{{"json", json::object()}});
  write_file(app_data() / "session.json", R"({"name":"n","token":"fb\r\nX-Injected: 1"})");
  EXPECT_EQ(post("/ui/feedback", R"({"mark":1})").body, R"({"ok":true})");
  sign_in();
  start({{"QZ_REMOTE", fake->base().substr(std::string("http://").size()) + "/ai"}});
  EXPECT_EQ(post("/ui/feedback", R"({"mark":2})").body, R"({"ok":true})");
  EXPECT_EQ(log_lines().size(), 2u);
  EXPECT_TRUE(fake->requests().empty());
}

// The 50 ms delays make the forwarded posts overlap. Exactly 50 lines, with each n from 0 to 49
// seen, means that no record was lost or written twice.
TEST_F(FeedbackTest, ConcurrentPostsEachWriteOneWholeLine) {
  sign_in();
  // Half of the forwarded records fail at the service; none may be lost locally.
  fake->script("POST", "/ai/v1/feedback", json::array({json{{"status", 500}, {"delay_ms", 50}}, json{{"delay_ms", 50}, {"json", json::object()}}}));
  constexpr int kPosts = 50;
  const std::string filler(3000, 'x');  // long lines show any interleaving
  std::vector<int> statuses(kPosts);
  std::vector<std::thread> threads;
  for (int i = 0; i < kPosts; ++i) {
    threads.emplace_back([&, i] {
      statuses[i] = post("/ui/feedback", json{{"n", i}, {"note", filler}}.dump()).status;
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kPosts; ++i) EXPECT_EQ(statuses[i], 200) << i;
  std::vector<bool> seen(kPosts, false);
  const auto lines = log_lines();
  EXPECT_EQ(lines.size(), static_cast<size_t>(kPosts));
  for (const auto& line : lines) {
    // With exceptions turned off, a damaged line comes back as a discarded value, so the check
    // below can print its beginning.
    const auto record = json::parse(line, nullptr, false);
    ASSERT_FALSE(record.is_discarded()) << line.substr(0, 80);
    EXPECT_EQ(record["note"], filler);
    seen.at(record["n"].get<int>()) = true;
  }
  for (int i = 0; i < kPosts; ++i) EXPECT_TRUE(seen[i]) << i;
  // One request for each post: a record the service answered with 500 is not sent again.
  EXPECT_EQ(fake->requests("/ai/v1/feedback").size(), static_cast<size_t>(kPosts));
}

TEST(FeedbackStampTest, FieldsAreZeroPadded) {
  std::tm t{};
  // std::tm counts years from 1900 and months from 0, so month 2 must be printed as 03.
  t.tm_year = 2026 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 3;
  t.tm_hour = 7;
  t.tm_min = 5;
  t.tm_sec = 9;
  EXPECT_EQ(server::feedback_stamp(t), "2026-03-03 07:05:09");
}

}  // namespace
}  // namespace qz::testing
