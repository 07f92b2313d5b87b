// Reading the search parameters, the task answer, and the routes without search data.
#include "server/routes/search_routes.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "support/raw_http.h"
#include "support/running_server.h"

namespace qz::server {
namespace {

// The count falls back to 6 when the parameter is missing or is not a whole decimal number that
// fits 64 bits. One leading plus and leading zeros are allowed, so "+7" and "007" both give 7,
// while a blank on either side, a second plus, a minus or a non-ASCII digit gives 6.
// 18446744073709551615 is the largest value that fits; one more falls back instead of wrapping
// round.
TEST(SearchParametersTest, HitCountForms) {
  struct Case {
    std::optional<std::string_view> k;
    std::uint64_t count;
  } const cases[] = {
      {std::nullopt, 6},
      {"4", 4},
      {"0", 0},
      {"+7", 7},
      {" 7", 6},  // a bare "+" in the query decodes to a blank
      {"007", 7},
      {"18446744073709551615", 18446744073709551615u},
      {"18446744073709551616", 6},
      {"99999999999999999999", 6},
      {"", 6},
      {"+", 6},
      {"++7", 6},
      {"-1", 6},
      {"abc", 6},
      {"4x", 6},
      {"4 ", 6},
      {"٤", 6},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_hit_count(c.k), c.count) << c.k.value_or("(none)");
}

// Trimming comes before the cut, and the cut counts characters, not bytes. The three leading
// blanks therefore take nothing from the 500, and the two-byte letters do not shorten the result.
// Character 500 has index 499, and 499 % 3 is 1, so the expected text ends in a letter and not in
// a blank.
TEST(SearchParametersTest, QuestionIsTrimmedAndCutByCharacters) {
  std::string long_question = " \t\u00a0";
  for (int i = 0; i < 600; ++i) long_question += (i % 3 == 2) ? " " : "ж";
  long_question += "\u3000 ";
  const std::string cut = search_question(long_question);
  std::string expected;
  for (int i = 0; i < 500; ++i) expected += (i % 3 == 2) ? " " : "ж";
  EXPECT_EQ(cut, expected);
  EXPECT_EQ(search_question(std::nullopt), "");
  EXPECT_EQ(search_question("  \u2003 "), "");
  EXPECT_EQ(search_question(" за убийство сколько дают "), "за убийство сколько дают");
}

TEST(SearchParametersTest, AFailedTaskAnswersAnEmptyListAndAPassingFailureIsUnavailable) {
  using List = Result<std::vector<Json>>;
  // An exception inside the task becomes an ordinary 200 with an empty list, so the page cannot
  // tell it from a search that found nothing.
  const auto failed = task_list_response([]() -> List { throw std::runtime_error("x"); }).value();
  EXPECT_EQ(failed.status, 200);
  EXPECT_EQ(failed.body, "[]");
  const auto found =
      task_list_response([] { return List(std::vector<Json>{Json{{"uid", "a"}, {"article", "1"}}}); });
  // The keys come out in alphabetical order although uid is given first.
  EXPECT_EQ(found.value().body, R"([{"article":"1","uid":"a"}])");
  EXPECT_EQ(task_list_response([] { return List(std::vector<Json>{}); }).value().body, "[]");
  // An error returned as unavailable is handed on to the caller instead of being turned into an
  // empty list.
  const auto passing = task_list_response([] { return List(Error{"e (os error 24)", ErrorKind::unavailable}); });
  ASSERT_FALSE(passing);
  EXPECT_EQ(passing.error().kind, ErrorKind::unavailable);
}

TEST(SearchRoutesWithoutDataTest, AnswerEmptyListsAndWarmUpAnswersAtOnce) {
  testing::TempDir dir;
  testing::write_file(dir.path() / "law" / "servers.json", R"({"laws":["server_15_Lumora"]})");
  testing::RunningServer server({dir.path() / "law", dir.path() / "root", {}});
  for (const std::string& target : {"/ui/search?q=" + testing::percent_encode("кража машины"), std::string("/ui/search"),
                                   std::string("/v1/rules/search?q=dm&server=server_15_Lumora")}) {
    const auto r = testing::http_request(server.port(), "GET", target);
    EXPECT_EQ(r.status, 200) << target;
    EXPECT_EQ(r.body, "[]") << target;
    EXPECT_EQ(r.header("cache-control"), "no-store");
  }
  // The warm-up answer does not depend on the server name, so an unknown one gets the same body.
  for (const char* target : {"/ui/warm", "/ui/warm?server=server_15_Lumora", "/ui/warm?server=unknown"}) {
    const auto r = testing::http_request(server.port(), "GET", target);
    EXPECT_EQ(r.status, 200) << target;
    EXPECT_EQ(r.body, R"({"ok":true})") << target;
  }
  EXPECT_EQ(testing::http_request(server.port(), "POST", "/ui/search", {}, "").status, 405);
}

}  // namespace
}  // namespace qz::server
