// The generated sample law data served by the real program: the files agree with each other
// and with the search engines, and searches answer under concurrent requests.
#include <sys/wait.h>

#include <cstdlib>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "common/json_text.h"
#include "support/raw_http.h"
#include "support/running_server.h"

namespace qz::testing {
namespace {

// The data is generated once and one server answers the whole suite. The tests only send GET
// requests and change no law files, so they can run in any order.
class SampleRoutesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new TempDir();
    // The generator script is found through this variable, so the suite needs it set, and needs
    // Python at the fixed path below.
    const char* source = std::getenv("QZ_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    // The single quotes keep paths with spaces together as one argument; a path that itself
    // contains a single quote would break the command. The script's error output is dropped, so to
    // see why it failed, run the printed command by hand.
    const std::string command = "/usr/bin/python3 '" + std::string(source) + "/scripts/make_sample_data.py' '" +
                                (dir->path() / "law").string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    server = new RunningServer({dir->path() / "law", dir->path() / "root", {}});
  }
  static void TearDownTestSuite() {
    // Deleting a null pointer does nothing, so this also works when the setup stopped before the
    // server was created.
    delete server;
    delete dir;
  }

  static Json get_json(const std::string& target) {
    const auto r = http_request(server->port(), "GET", target);
    EXPECT_EQ(r.status, 200) << target;
    auto parsed = parse_json_text(r.body);
    EXPECT_TRUE(parsed.has_value()) << target << ": " << r.body;
    return parsed.value_or(Json());
  }

  // Returns the body without checking the status, for tests that compare whole answers with each
  // other.
  static std::string get_body(const std::string& target) { return http_request(server->port(), "GET", target).body; }

  static inline TempDir* dir = nullptr;
  static inline RunningServer* server = nullptr;
};


// Starts at the law list and follows each reference to the route that must resolve it: contents,
// norms, penalties, rules, home record, dictionary and dossiers. A uid or ref that one generated
// file has and another lacks fails here.
TEST_F(SampleRoutesTest, LawFilesAgreeWithEachOtherForBothServers) {
  for (const std::string id : {"server_15_Lumora", "server_3_Tarbelia"}) {
    SCOPED_TRACE(id);
    const std::string s = "server=" + id;
    const Json codes = get_json("/ui/codes?" + s);
    const Json laws = get_json("/ui/laws?" + s);
    ASSERT_FALSE(laws.empty());
    // Filled while walking the laws and used for the home record further down, so that check has
    // to come after the loop.
    std::set<std::string> toc_uids;
    for (const auto& law : laws) {
      const std::string code = law.at("code");
      EXPECT_EQ(codes.at(code), law.at("title"));
      const Json toc = get_json("/ui/toc?" + s + "&full=true&code=" + percent_encode(code));
      EXPECT_EQ(toc.at("law"), law.at("title"));
      std::set<std::string> numbers;
      std::string uids;
      for (const auto& chapter : toc.at("chapters")) {
        for (const auto& item : chapter.at("items")) {
          const std::string uid = item.at("uid");
          toc_uids.insert(uid);
          // Keeps the article number up to the first space, so "17.6 ч. 1" and "17.6 ч. 2" both
          // give "17.6" and the set holds it once. Without a space find returns npos and substr
          // keeps the whole text.
          numbers.insert(std::string(item.at("article")).substr(0, std::string(item.at("article")).find(' ')));
          // Each article reads as the same norm, and its penalty chip finds its record.
          const Json norm = get_json("/ui/norm?" + s + "&uid=" + percent_encode(uid));
          EXPECT_EQ(norm.at("text"), item.at("text")) << uid;
          EXPECT_EQ(norm.at("law"), law.at("title")) << uid;
          // Only items that show stars are expected to have a penalty record, so only their uids
          // are collected, separated by commas.
          if (item.contains("stars")) uids += (uids.empty() ? "" : ",") + uid;
        }
      }
      // The law's count is the number of different articles, not of items, as a split article has
      // several items.
      EXPECT_EQ(law.at("count"), numbers.size()) << code;
      if (!uids.empty()) {
        const Json penalties = get_json("/ui/penalty?" + s + "&uids=" + percent_encode(uids));
        for (const auto& [uid, record] : penalties.items()) EXPECT_TRUE(record.contains("stars")) << uid;
        // Three uids are joined by two commas, so commas plus one is the number requested. Unknown
        // uids are silently left out of the answer, and only this comparison would reveal one.
        EXPECT_EQ(penalties.size(), static_cast<std::size_t>(std::count(uids.begin(), uids.end(), ',') + 1));
      }
    }

    for (const auto& doc : get_json("/ui/rules/docs?" + s)) {
      const Json rules = get_json("/ui/rules/doc?" + s + "&doc=" + percent_encode(doc.at("id").get<std::string>()));
      EXPECT_EQ(rules.at("title"), doc.at("title"));
      EXPECT_EQ(rules.at("items").size(), doc.at("count"));
    }

    // The home record and the dictionary name articles that exist.
    const Json home = get_json("/ui/home?" + s);
    for (const auto& uid : home.at("memo").at("arts")) EXPECT_TRUE(toc_uids.contains(uid)) << uid;
    for (const auto& topic : home.at("topics")) {
      for (const auto& step : topic.at("main").at("steps")) EXPECT_TRUE(toc_uids.contains(step.at("uid"))) << step;
    }
    const Json dictionary = get_json("/ui/dict?" + s);
    for (const auto& [group, entries] : dictionary.at("groups").items()) {
      for (const auto& entry : entries) {
        for (const auto& ref : entry.at("refs")) {
          // The dictionary names articles by ref, not by uid, so the norm route has to resolve
          // them; the status is enough to show that it did.
          EXPECT_EQ(http_request(server->port(), "GET", "/ui/norm?" + s + "&ref=" + percent_encode(ref.get<std::string>())).status, 200) << ref;
        }
      }
    }

    // Every analysed article has its norm.
    for (const std::string law : {"Уголовный кодекс", "Административный кодекс"}) {
      for (const auto& article : get_json("/ui/dossier/list?" + s + "&law=" + percent_encode(law))) {
        EXPECT_FALSE(get_json("/ui/dossier?" + s + "&law=" + percent_encode(law) + "&article=" + percent_encode(article.get<std::string>())).is_null());
        // Covers just the two laws of the loop above; a third law would need its own abbreviation
        // here.
        const std::string abbr = law == "Уголовный кодекс" ? "УК" : "АК";
        EXPECT_EQ(http_request(server->port(), "GET", "/ui/norm?" + s + "&ref=" + percent_encode(abbr + " " + std::string(article))).status,
                  200)
            << article;
      }
    }
  }
  // A split article reads as one norm.
  const Json weapons = get_json("/ui/norm?ref=" + percent_encode("УК 17.6"));
  EXPECT_EQ(weapons.at("ref"), "УК 17.6");
  // A blank line is what joins the texts of merged parts, so finding one shows that more than one
  // part was read.
  EXPECT_NE(std::string(weapons.at("text")).find("\n\n"), std::string::npos);
}

TEST_F(SampleRoutesTest, SearchHitsAreNormsOfTheChosenServer) {
  const Json lumora = get_json("/ui/search?q=" + percent_encode("украл машину"));
  ASSERT_FALSE(lumora.empty());
  EXPECT_LE(lumora.size(), 6u);
  // Asks only that the article is among the hits, so a change in ranking does not fail the test.
  EXPECT_TRUE(std::any_of(lumora.begin(), lumora.end(), [](const Json& hit) { return hit.at("uid") == "lumora-ук-12.4"; }));
  const Json tarbelia = get_json("/ui/search?server=server_3_Tarbelia&q=" + percent_encode("кража имущества"));
  ASSERT_FALSE(tarbelia.empty());
  std::set<std::string> laws;
  // The law titles separate norms from the other kinds of hits, which have no uid that the norm
  // route must know.
  for (const auto& law : get_json("/ui/laws?server=server_3_Tarbelia")) laws.insert(law.at("title"));
  std::size_t norms = 0;
  for (const auto& hit : tarbelia) {
    if (!laws.contains(hit.at("law"))) continue;  // dossier and other reference hits
    ++norms;
    EXPECT_TRUE(std::string(hit.at("uid")).starts_with("tarbelia-")) << hit;
    const Json norm = get_json("/ui/norm?server=server_3_Tarbelia&uid=" + percent_encode(hit.at("uid").get<std::string>()));
    EXPECT_EQ(norm.at("text"), hit.at("text"));
  }
  // Without this the loop could skip every hit and the test would pass with nothing compared.
  EXPECT_GT(norms, 0u);
}

// A k that is no plain number, is negative or does not fit leaves the default of six, while 0 is
// obeyed and gives an empty list. In "k=+2" the plus decodes to a space and the value is rejected;
// "%2B2" decodes to "+2" and counts as 2. Of two k values the last wins, and an unknown server
// gets the default one's answer.
TEST_F(SampleRoutesTest, SearchReadsServerKAndQuestionAsSent) {
  const std::string question = "q=" + percent_encode("ударил человека и украл машину");
  const std::string plain = get_body("/ui/search?" + question);
  // If the plain answer were empty, the comparisons below would show nothing.
  ASSERT_NE(plain, "[]");
  struct Case {
    std::string query;
    std::string same_as;
  } const cases[] = {
      {question + "&server=server_15_Lumora", plain},
      {question + "&server=nowhere", plain},
      {question + "&client=abc&log=false", plain},
      {question + "&k=6", plain},
      {question + "&k=-1", plain},
      {question + "&k=abc", plain},
      {question + "&k=", plain},
      {question + "&k=18446744073709551616", plain},
      {question + "&k=+2", plain},
      {question + "&k=%2B2", get_body("/ui/search?" + question + "&k=2")},
      {question + "&k=9&k=1", get_body("/ui/search?" + question + "&k=1")},
      {"q=" + percent_encode("  \tударил человека и украл машину \u3000"), plain},
      {question + "&k=0", "[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(get_body("/ui/search?" + c.query), c.same_as) << c.query;
  EXPECT_LE(get_json("/ui/search?" + question + "&k=1").size(), 1u);
  // Shows that six is the default and not an upper limit.
  EXPECT_GT(get_json("/ui/search?" + question + "&k=100").size(), 6u);

  // Of 600 Cyrillic characters only the first 500 after trimming are searched.
  std::string filler = "убил человека";
  while (filler.size() < 1200) filler += " ж";
  // Steps one byte for ASCII and two for anything else, which is right for Cyrillic letters but
  // not for characters of three or four bytes.
  auto first_chars = [](const std::string& text, std::size_t count) {
    std::size_t i = 0;
    for (std::size_t n = 0; n < count && i < text.size(); ++n) i += static_cast<unsigned char>(text[i]) < 0x80 ? 1 : 2;
    return text.substr(0, i);
  };
  const std::string tail = " украл машину угон автомобиля кража";  // 35 characters
  const std::string first500 = first_chars(filler, 500);
  const std::string cut = get_body("/ui/search?q=" + percent_encode(first500));
  // The count is 3 spaces, 500 characters and three tails of 35. The spaces are trimmed before the
  // text is cut, so all the tails fall behind the limit.
  EXPECT_EQ(get_body("/ui/search?q=" + percent_encode("   " + first500 + tail + tail + tail)), cut);  // 608 characters
  // The same words inside the first 500 characters do change the answer.
  EXPECT_NE(get_body("/ui/search?q=" + percent_encode(first_chars(filler, 465) + tail)), cut);
}

TEST_F(SampleRoutesTest, ALongSituationFindsItsArticles) {
  // About 10,000 Cyrillic characters: some 60 KB of request line once percent-encoded.
  std::string situation = "украл машину угон автомобиля кража";
  while (situation.size() < 20000) situation += " ж";
  for (const std::string route : {"/ui/search", "/v1/rules/search"}) {
    const auto r = http_request(server->port(), "GET", route + "?q=" + percent_encode(situation));
    EXPECT_EQ(r.status, 200) << route;
    // 901 bytes end on a whole character: the opening phrase takes 64 bytes and 279 repeats of "
    // ж" take 837. That makes 592 characters, more than the 500 that are searched, so the short
    // and the long question must get the same answer.
    EXPECT_EQ(r.body, get_body(route + "?q=" + percent_encode(situation.substr(0, 901)))) << route;
  }
  EXPECT_FALSE(get_json("/ui/search?q=" + percent_encode(situation)).empty());
}

TEST_F(SampleRoutesTest, RulesSearchPassesTheServerOnAndAnswersAtMostSix) {
  auto uids = [&](const std::string& query) {
    std::vector<std::string> found;
    for (const auto& item : get_json("/v1/rules/search?" + query)) found.push_back(item.at("uid"));
    return found;
  };
  const std::string capture = "q=" + percent_encode("капт ночью");
  const auto has = [](const std::vector<std::string>& list, const std::string& uid) {
    return std::find(list.begin(), list.end(), uid) != list.end();
  };
  EXPECT_TRUE(has(uids(capture), "general-5.3"));
  EXPECT_TRUE(has(uids(capture + "&server=server_15_Lumora"), "general-5.3"));
  EXPECT_FALSE(has(uids(capture + "&server=server_3_Tarbelia"), "general-5.3"));
  EXPECT_FALSE(has(uids(capture + "&server=unknown"), "general-5.3"));
  EXPECT_TRUE(has(uids(capture + "&server="), "general-5.3"));
  // The words touch many different rules, so that the limit of six has something to cut.
  const auto many = uids("q=" + percent_encode("запрещено убийство нападение игрока чат захват форма деморган предупреждение"));
  EXPECT_FALSE(many.empty());
  EXPECT_LE(many.size(), 6u);
  // Every hit is an item of a rules document.
  std::set<std::string> in_docs;
  for (const auto& doc : get_json("/ui/rules/docs")) {
    const Json rules = get_json("/ui/rules/doc?doc=" + percent_encode(doc.at("id").get<std::string>()));
    for (const auto& item : rules.at("items")) in_docs.insert(item.at("uid"));
  }
  for (const auto& uid : many) EXPECT_TRUE(in_docs.contains(uid)) << uid;
}

TEST_F(SampleRoutesTest, ConcurrentSearchesAllAnswer) {
  const std::vector<std::string> questions = {
      "украл машину",       "убил человека",        "ношение оружия без лицензии", "дал взятку полицейскому",
      "проехал на красный", "ездил без прав",       "ругался матом на улице",      "можно ли ходить в маске",
      "право на адвоката",  "похитил заложника",    "превышение скорости",         "убегал от полиции"};
  // The expected answers are fetched one at a time before any thread starts, so they serve as the
  // undisturbed result.
  std::vector<std::string> expected;
  for (const auto& question : questions) expected.push_back(get_body("/ui/search?q=" + percent_encode(question)));

  // Sized in advance, so each thread writes to its own element and the vector never moves while
  // they run.
  std::vector<RawResponse> answers(questions.size());
  std::vector<std::thread> clients;
  for (std::size_t i = 0; i < questions.size(); ++i) {
    // The index is captured by value because the loop variable changes while the threads run. The
    // threads only store their answers; the checks wait until all have been joined.
    clients.emplace_back([&, i] { answers[i] = http_request(server->port(), "GET", "/ui/search?q=" + percent_encode(questions[i])); });
  }
  // Warm-ups and other routes are served meanwhile.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(get_body("/ui/warm?server=server_3_Tarbelia"), R"({"ok":true})");
    EXPECT_EQ(http_request(server->port(), "GET", "/ui/codes").status, 200);
  }
  for (auto& client : clients) client.join();
  for (std::size_t i = 0; i < questions.size(); ++i) {
    EXPECT_EQ(answers[i].status, 200) << questions[i];
    EXPECT_EQ(answers[i].body, expected[i]) << questions[i];
    EXPECT_EQ(answers[i].header("cache-control"), "no-store");
  }
}

}  // namespace
}  // namespace qz::testing
