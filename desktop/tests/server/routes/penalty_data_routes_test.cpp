// Codes, penalties, norms and dossiers of the real program, from fixture law data.
#include <algorithm>

#include <gtest/gtest.h>

#include "common/json_text.h"
#include "support/raw_http.h"
#include "support/running_server.h"

namespace qz::testing {
namespace {

// Units chosen for near misses and bad shapes. 17.61, 17.6.1 and 171 share a prefix with 17.6 or
// 17 but are other articles, while uids ending in /1 and /2 are parts of one article. The list
// also holds an entry that is no object, a numeric text, a repeated uid, and units without ref,
// title or text. Inside the raw string \n is still a JSON escape, and becomes a line break only
// when parsed.
const char* const kUnits = R"([
  {"uid": "uk|17.6", "ref": "УК 17.6", "title": "Мошенничество", "text": "Уголовный кодекс | Статья 17.6\nОбман.", "chapter": 2},
  {"uid": "uk|17.61", "ref": "УК 17.61", "title": "Соседняя", "text": "Уголовный кодекс | Статья 17.61"},
  {"uid": "uk|17.6.1", "ref": "УК 17.6.1", "title": "Вложенная", "text": "Уголовный кодекс | Статья 17.6.1"},
  {"uid": "uk|17/1", "ref": "УК 17 ч. 1", "title": "Кража ч. 1", "text": "Уголовный кодекс | Статья 17\nЧасть первая."},
  {"uid": "uk|171", "ref": "УК 171", "title": "Другая", "text": "Уголовный кодекс | Статья 171"},
  {"uid": "uk|20/1", "ref": "УК 20 ч. 1", "title": "Разбой", "text": "Уголовный кодекс | Статья 20\nЧасть 1.", "stars": 4},
  "не единица",
  {"uid": "uk|20/2", "ref": "УК 20 п. 2", "title": "Разбой п. 2", "text": 7},
  {"uid": "ak|5.1", "ref": "АК 5.1", "title": "Без кода", "text": "Текст без разделителя"},
  {"uid": "ak|5.2", "ref": "АК 5.2", "text": "Административный кодекс | Статья 5.2"},
  {"uid": "pk|1", "ref": "ПК 1", "title": "Пустое имя", "text": "Процессуальный кодекс | Статья 1"},
  {"uid": "nk|1", "ref": "НК 1", "title": "Имя не текст", "text": "Налоговый кодекс | Статья 1"},
  {"uid": "dup", "ref": "Д 1", "title": "первый"},
  {"uid": "dup", "ref": "Д 2", "title": "второй"},
  {"uid": "noref", "title": "без ссылки", "text": "Кодекс без ссылки | Статья"}
])";

// ПК and НК have entries that give no usable name, and АК has none at all; the norm cases below
// tell these two situations apart.
const char* const kCodes = R"({"УК": "Уголовный кодекс", "ПК": "", "НК": 5})";
// The record uk|20 belongs to the whole article, although the units hold only its parts uk|20/1
// and uk|20/2.
const char* const kPenalty = R"({"uk|17.6": {"stars": 2, "term": "24", "fine_min": 100, "fine_max": 500, "conv": true},
  "uk|20": {"stars": 4, "currency": "₽"}, "ak|5.1": {"fine_min": 50}})";
// Keys are an abbreviation, a bar and an article. One key has a second bar, one has a lower-case
// abbreviation and one has no bar. Article 5.2 stands under both АК and КоАП, to show which is
// preferred.
const char* const kDossier = R"({"УК|17.6": {"opasnost": "высокая", "forma_viny_answer": "умысел"},
  "УК|17.6|a": {"x": 1}, "КоАП|5.1": {"opasnost": "низкая"}, "АК|5.2": {"from": "АК"}, "КоАП|5.2": {"from": "КоАП"},
  "ук|9": {}, "без черты": {}})";

// All tests share one server and one law folder, so what one test changes on disk stays for the
// others. The test that rewrites files first requests the same data, so the server has already
// read it.
class PenaltyDataRoutesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new TempDir();
    const auto law = dir->path() / "law";
    // server_9_Empty is listed but gets no folder. Requests that name no server, or an unknown
    // one, are answered from server_15_Lumora.
    write_file(law / "servers.json", R"({"laws":["server_15_Lumora","server_3_Tarbelia","server_9_Empty"]})");
    const auto lumora = law / "server_15_Lumora";
    write_file(lumora / "units.json", kUnits);
    write_file(lumora / "codes.json", kCodes);
    write_file(lumora / "penalty.json", kPenalty);
    write_file(lumora / "dossier.json", kDossier);
    // Wrong shapes: each file falls back on its own.
    const auto tarbelia = law / "server_3_Tarbelia";
    // The units are an object instead of a list, the codes a list instead of an object and the
    // dossiers a list; only the penalties have their proper shape.
    write_file(tarbelia / "units.json", R"({"uid": "t|1", "ref": "УК 1"})");
    write_file(tarbelia / "codes.json", R"(["УК", "АК"])");
    write_file(tarbelia / "penalty.json", R"({"": {"stars": 1}, "t|1": {"stars": 5}})");
    write_file(tarbelia / "dossier.json", R"([{"УК|1": {}}])");
    // Started only after the files above are written, so no request can find them half prepared.
    server = new RunningServer({law, dir->path() / "root", {}});
  }
  static void TearDownTestSuite() {
    // The server goes before the folders it was started on.
    delete server;
    delete dir;
  }

  static RawResponse get(const std::string& target) { return http_request(server->port(), "GET", target); }

  // Uses EXPECT because the fatal ASSERT macros cannot stand in a function that returns a value.
  // After a parse failure the caller gets a null Json and the failure stays recorded.
  static Json get_json(const std::string& target) {
    const auto r = get(target);
    EXPECT_EQ(r.status, 200) << target;
    EXPECT_EQ(r.header("cache-control"), "no-store");
    auto parsed = parse_json_text(r.body);
    EXPECT_TRUE(parsed.has_value()) << target << ": " << r.body;
    return parsed.value_or(Json());
  }

  static inline TempDir* dir = nullptr;
  static inline RunningServer* server = nullptr;
};


// The codes come back without a check of their shape: the empty name, the number and even
// Tarbelia's list pass through. Members are ordered by key, so НК precedes ПК and УК whatever the
// file's order. A missing file gives an empty object.
TEST_F(PenaltyDataRoutesTest, CodesAreAnsweredAsReadWithSortedMembers) {
  EXPECT_EQ(get("/ui/codes").body, R"({"НК":5,"ПК":"","УК":"Уголовный кодекс"})");
  EXPECT_EQ(get("/ui/codes?server=elsewhere").body, R"({"НК":5,"ПК":"","УК":"Уголовный кодекс"})");
  EXPECT_EQ(get("/ui/codes?server=server_3_Tarbelia").body, R"(["УК","АК"])");
  EXPECT_EQ(get("/ui/codes?server=server_9_Empty").body, "{}");
}

// The list is split at commas and each piece is looked up exactly, without trimming, so " uk|20"
// finds nothing. Empty pieces count as uids: "t|1," gives "t|1" and "", and Tarbelia has a record
// for both. Unknown uids are left out and a repeated uid appears once.
TEST_F(PenaltyDataRoutesTest, PenaltiesOfTheListedUids) {
  struct Case {
    std::string query;
    std::string body;
  } const cases[] = {
      {"", "{}"},
      {"uids=" + percent_encode("uk|17.6,uk|20,uk|17.6"),
       R"({"uk|17.6":{"conv":true,"fine_max":500,"fine_min":100,"stars":2,"term":"24"},"uk|20":{"currency":"₽","stars":4}})"},
      {"uids=" + percent_encode("missing,,ak|5.1,"), R"({"ak|5.1":{"fine_min":50}})"},
      {"uids=" + percent_encode(" uk|20"), "{}"},
      {"uids=", "{}"},
      {"server=server_3_Tarbelia&uids=", R"({"":{"stars":1}})"},
      {"server=server_3_Tarbelia&uids=" + percent_encode("t|1,"), R"({"":{"stars":1},"t|1":{"stars":5}})"},
      {"server=server_9_Empty&uids=" + percent_encode("uk|20"), "{}"},
  };
  for (const auto& c : cases) {
    const auto r = get("/ui/penalty?" + c.query);
    EXPECT_EQ(r.status, 200) << c.query;
    EXPECT_EQ(r.body, c.body) << c.query;
  }
}

TEST_F(PenaltyDataRoutesTest, FilesAreReadOncePerServer) {
  // This request makes sure the file has been read before it is rewritten; the new record with 0
  // stars would show if it were read again.
  const auto before = get("/ui/penalty?uids=" + percent_encode("uk|20")).body;
  write_file(dir->path() / "law" / "server_15_Lumora" / "penalty.json", R"({"uk|20": {"stars": 0}})");
  EXPECT_EQ(get("/ui/penalty?uids=" + percent_encode("uk|20")).body, before);
  // A game server whose folder appears later stays empty too.
  EXPECT_EQ(get("/ui/codes?server=server_9_Empty").body, "{}");
  write_file(dir->path() / "law" / "server_9_Empty" / "codes.json", R"({"УК": "поздно"})");
  EXPECT_EQ(get("/ui/codes?server=server_9_Empty").body, "{}");
}

// A norm is sought in stages: the exact uid, the parts of that uid, then the ref and the parts of
// that ref. The first stage that finds something decides, so a uid found only through its parts
// still beats an exact ref.
TEST_F(PenaltyDataRoutesTest, NormStagesAndPartMerging) {
  const Json uk176 = {{"law", "Уголовный кодекс"},
                      {"ref", "УК 17.6"},
                      {"text", "Уголовный кодекс | Статья 17.6\nОбман."},
                      {"title", "Мошенничество"},
                      {"uid", "uk|17.6"}};
  // Merged from two parts. Their texts are joined by a blank line, and since the second text is
  // the number 7 it adds nothing, which leaves the two line breaks at the end. Title and uid come
  // from the first part, and the ref loses its " ч. 1".
  const Json uk20 = {{"law", "Уголовный кодекс"},
                     {"ref", "УК 20"},
                     {"text", "Уголовный кодекс | Статья 20\nЧасть 1.\n\n"},
                     {"title", "Разбой"},
                     {"uid", "uk|20/1"}};
  // "uk|2" is refused because a part must continue the uid with a slash, which uk|20/1 does not.
  // For "dup" the later unit wins. Refs match regardless of case and white space. The law is the
  // code's name, or empty if that entry is blank or no text; an abbreviation missing from the
  // codes takes the text before " | ", or the whole text when there is no bar.
  struct Case {
    std::string query;
    Json reply;  // null: 404
  } const cases[] = {
      {"uid=" + percent_encode("uk|17.6"), uk176},
      {"uid=" + percent_encode("uk|20"), uk20},
      {"uid=" + percent_encode("uk|20/2"),
       {{"law", "Уголовный кодекс"}, {"ref", "УК 20 п. 2"}, {"text", 7}, {"title", "Разбой п. 2"}, {"uid", "uk|20/2"}}},
      {"uid=" + percent_encode("uk|2"), nullptr},
      {"uid=dup", {{"law", ""}, {"ref", "Д 2"}, {"text", nullptr}, {"title", "второй"}, {"uid", "dup"}}},
      {"ref=" + percent_encode("ук  17.6"), uk176},
      {"ref=" + percent_encode("Ук\t17.6"), uk176},
      {"ref=" + percent_encode("УК 20"), uk20},
      {"ref=" + percent_encode("  УК 20 "), uk20},
      {"ref=" + percent_encode("УК 17"),
       {{"law", "Уголовный кодекс"},
        {"ref", "УК 17"},
        {"text", "Уголовный кодекс | Статья 17\nЧасть первая."},
        {"title", "Кража ч. 1"},
        {"uid", "uk|17/1"}}},
      {"ref=" + percent_encode("УК 17.6 ч. 1"), nullptr},
      {"uid=missing&ref=" + percent_encode("УК 17.6"), uk176},
      {"uid=" + percent_encode("uk|17.6") + "&ref=" + percent_encode("УК 20"), uk176},
      {"uid=" + percent_encode("uk|20") + "&ref=" + percent_encode("УК 17.6"), uk20},
      {"ref=" + percent_encode("АК 5.1"),
       {{"law", "Текст без разделителя"}, {"ref", "АК 5.1"}, {"text", "Текст без разделителя"}, {"title", "Без кода"}, {"uid", "ak|5.1"}}},
      {"ref=" + percent_encode("АК 5.2"),
       {{"law", "Административный кодекс"}, {"ref", "АК 5.2"}, {"text", "Административный кодекс | Статья 5.2"}, {"title", nullptr}, {"uid", "ak|5.2"}}},
      {"ref=" + percent_encode("ПК 1"),
       {{"law", ""}, {"ref", "ПК 1"}, {"text", "Процессуальный кодекс | Статья 1"}, {"title", "Пустое имя"}, {"uid", "pk|1"}}},
      {"ref=" + percent_encode("НК 1"),
       {{"law", ""}, {"ref", "НК 1"}, {"text", "Налоговый кодекс | Статья 1"}, {"title", "Имя не текст"}, {"uid", "nk|1"}}},
      {"uid=noref", {{"law", "Кодекс без ссылки"}, {"ref", nullptr}, {"text", "Кодекс без ссылки | Статья"}, {"title", "без ссылки"}, {"uid", "noref"}}},
      {"server=server_3_Tarbelia&uid=" + percent_encode("t|1"), nullptr},
      {"", nullptr},
      {"ref=", nullptr},
      {"ref=" + percent_encode("ЯК 1"), nullptr},
  };
  for (const auto& c : cases) {
    const auto r = get("/ui/norm?" + c.query);
    EXPECT_EQ(r.header("cache-control"), "no-store");
    if (c.reply.is_null()) {
      EXPECT_EQ(r.status, 404) << c.query;
      EXPECT_EQ(r.body, R"({"detail":"Not Found"})") << c.query;
    } else {
      EXPECT_EQ(r.status, 200) << c.query;
      // Compares the serialized text, so member order counts as well as the values.
      EXPECT_EQ(r.body, to_json_text(c.reply)) << c.query;
    }
  }
}

// The law is given by its full name in any letter case; the abbreviation УК finds nothing. The
// administrative code is looked up under both АК and КоАП: 5.1 is found only under КоАП, while for
// 5.2 АК wins. Article 9 stays unfound because its key has a lower-case abbreviation. A miss is
// null with status 200, not 404.
TEST_F(PenaltyDataRoutesTest, DossiersByLawNameAndArticle) {
  const std::string criminal = "law=" + percent_encode("Уголовный кодекс");
  const std::string admin = "law=" + percent_encode("Административный кодекс");
  struct Case {
    std::string query;
    std::string body;
  } const cases[] = {
      {criminal + "&article=17.6", R"({"forma_viny_answer":"умысел","opasnost":"высокая"})"},
      {criminal + "&article=" + percent_encode(" 17.6\t"), R"({"forma_viny_answer":"умысел","opasnost":"высокая"})"},
      {"law=" + percent_encode("УГОЛОВНЫЙ КОДЕКС") + "&article=17.6", R"({"forma_viny_answer":"умысел","opasnost":"высокая"})"},
      {admin + "&article=5.1", R"({"opasnost":"низкая"})"},
      {"law=" + percent_encode("кодекс об административных правонарушениях") + "&article=5.2", R"({"from":"АК"})"},
      {criminal + "&article=9", "null"},
      {criminal, "null"},
      {"law=" + percent_encode("УК") + "&article=17.6", "null"},
      {"article=17.6", "null"},
      {"server=server_3_Tarbelia&" + criminal + "&article=1", "null"},
  };
  for (const auto& c : cases) {
    const auto r = get("/ui/dossier?" + c.query);
    EXPECT_EQ(r.status, 200) << c.query;
    EXPECT_EQ(r.body, c.body) << c.query;
  }

  // Sorted here so that the checks do not depend on the order of the answer.
  auto sorted_list = [&](const std::string& query) {
    auto list = get_json("/ui/dossier/list?" + query).get<std::vector<std::string>>();
    std::sort(list.begin(), list.end());
    return list;
  };
  // Only the first bar separates the abbreviation, so the key with two bars yields the article
  // "17.6|a".
  EXPECT_EQ(sorted_list(criminal), (std::vector<std::string>{"17.6", "17.6|a"}));
  // The articles of АК and КоАП are put together without removing duplicates, hence 5.2 twice.
  EXPECT_EQ(sorted_list(admin), (std::vector<std::string>{"5.1", "5.2", "5.2"}));
  EXPECT_EQ(get("/ui/dossier/list?law=" + percent_encode("УК")).body, "[]");
  EXPECT_EQ(get("/ui/dossier/list").body, "[]");
  EXPECT_EQ(get("/ui/dossier/list?server=server_3_Tarbelia&" + criminal).body, "[]");
}

}  // namespace
}  // namespace qz::testing
