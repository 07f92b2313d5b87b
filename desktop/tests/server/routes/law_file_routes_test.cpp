// The law-data file routes of the real program over real sockets.
#include <gtest/gtest.h>

#include "support/raw_http.h"
#include "support/running_server.h"
#include "support/write_records.h"

namespace qz::testing {
namespace {

// Runs the program once over a temporary law folder with two servers and compares its answers byte
// for byte. Most tests are tables of target, status and body that go through expect_cases, which
// checks the common headers too. Files sent whole must match the stored text, spacing included,
// while a table of contents that was parsed comes back as compact JSON with sorted keys, which
// tells the two paths apart. The folder and the program are shared by the suite, so tests must
// leave the stored files as they are.
constexpr const char* kLumora = "server_15_Lumora";
constexpr const char* kTarbelia = "server_3_Tarbelia";

// Stored files keep their own layout, so byte-for-byte answers show.
const std::string kLumoraLaws = "[ {\"code\": \"УК\", \"title\": \"Уголовный кодекс\", \"count\": 2} ]\n";
const std::string kTarbeliaLaws = "[{\"code\":\"АК\",\"title\":\"Административный кодекс\",\"count\":1}]";
// Covers the odd shapes in one file: an article without a text, a chapter without articles, and
// plain strings where an article or a chapter is expected. Keys are out of alphabetical order, so
// a parsed answer differs from the stored one.
const std::string kToc = R"({"law": "Уголовный кодекс", "text": "корень",
 "chapters": [
  {"name": "Глава 1", "text": "о главе", "items": [
    {"uid": "uk|1", "article": "1", "title": "Убийство", "text": "Текст статьи", "stars": 3},
    "не статья",
    {"uid": "uk|2", "article": "2", "title": "Кража"}]},
  {"name": "Глава 2"},
  "не глава"
 ]})";

class LawFileRoutesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new TempDir();
    const auto law = dir->path() / "law";
    write_file(law / "servers.json", R"({"laws":["server_15_Lumora","server_3_Tarbelia"]})");
    // Lies two levels above a server's rules folder, so the name ../../secret would reach it if it
    // were joined to the path unchecked.
    write_file(law / "secret.json", R"({"outside":true})");
    const auto lumora = law / kLumora;
    write_file(lumora / "laws.json", kLumoraLaws);
    write_file(lumora / "dict.json", R"({"groups": {"roles": []}})");
    write_file(lumora / "rules_docs.json", R"([{"id": "general", "title": "Общие правила"}])");
    write_file(lumora / "home.json", R"({"main_laws": []})");
    write_file(lumora / "rules" / "Правила сервера.json", R"({"title": "Правила сервера", "items": []})");
    // The other server has a document of the same name with another title, so the answer shows
    // which folder was read.
    write_file(lumora / "rules" / "general.json", R"({"title": "Общие"})");
    // Opened only if a NUL in the name cut the ".json" off.
    write_file(lumora / "rules" / "general", "cut");
    write_file(lumora / "toc" / "general", "cut");
    write_file(lumora / "toc" / "УК.json", kToc);
    // Not JSON on purpose: it can be sent whole, but not parsed.
    write_file(lumora / "toc" / "bad.json", "{not json");
    write_file(lumora / "toc" / "flat.json", R"({"z": 1, "chapters": [{"name": "Без статей"}], "a": [2, 1]})");
    write_file(lumora / "toc" / "list.json", R"([{"text": "x"}])");
    const auto tarbelia = law / kTarbelia;
    // This server gets only its laws and one rules document, so requests for its other files show
    // that a missing file is not borrowed from the first server.
    write_file(tarbelia / "laws.json", kTarbeliaLaws);
    write_file(tarbelia / "rules" / "general.json", R"({"title": "Тарбелия"})");
    // Must exist before the program starts, because its writing end becomes the program's standard
    // error.
    errors = new WriteRecords();
    server = new RunningServer({.law_data_dir = law, .app_root = dir->path() / "root", .stderr_fd = errors->child_end()});
  }
  static void TearDownTestSuite() {
    // Deleted in reverse order of creation, so the program goes first, while its error stream and
    // its folder still exist.
    delete server;
    delete errors;
    delete dir;
  }

  static RawResponse get(const std::string& target) { return http_request(server->port(), "GET", target); }

  static inline TempDir* dir = nullptr;
  static inline WriteRecords* errors = nullptr;  // the program's standard error
  static inline RunningServer* server = nullptr;
};

struct Case {
  std::string target;
  int status;
  std::string body;
};

// Takes get as a pointer because it is a protected member of the fixture: a test body may name it,
// this free function may not.
void expect_cases(const std::vector<Case>& cases, RawResponse (*get)(const std::string&)) {
  for (const auto& c : cases) {
    const auto r = get(c.target);
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(r.body, c.body) << c.target;
    // Checked for the error rows as well, so a 400 or 404 must not be cached either.
    EXPECT_EQ(r.header("cache-control"), "no-store") << c.target;
    EXPECT_EQ(r.header("Content-Type"), "application/json") << c.target;
  }
}

const std::string kNotFound = R"({"detail":"Not Found"})";

// An unknown server, a name in the wrong case and ".." all fall back to the first server with 200,
// and of two server parameters the last one counts. The fallback is for the server's name only: a
// known server without the file answers 404.
TEST_F(LawFileRoutesTest, WholeFilesAreSentAsStoredForTheResolvedServer) {
  expect_cases({
                   {"/ui/laws", 200, kLumoraLaws},
                   {"/ui/laws?server=server_3_Tarbelia", 200, kTarbeliaLaws},
                   {"/ui/laws?server=nowhere", 200, kLumoraLaws},
                   {"/ui/laws?server=SERVER_3_TARBELIA", 200, kLumoraLaws},
                   {"/ui/laws?server=..", 200, kLumoraLaws},
                   {"/ui/laws?server=server_3_Tarbelia&server=server_15_Lumora", 200, kLumoraLaws},
                   {"/ui/laws?client=1&server=server_3_Tarbelia&log=false", 200, kTarbeliaLaws},
                   {"/ui/dict", 200, R"({"groups": {"roles": []}})"},
                   {"/ui/rules/docs", 200, R"([{"id": "general", "title": "Общие правила"}])"},
                   {"/ui/home", 200, R"({"main_laws": []})"},
                   {"/ui/home?server=server_3_Tarbelia", 404, kNotFound},
                   {"/ui/dict?server=server_3_Tarbelia", 404, kNotFound},
               },
               get);
}

// A refused name and a missing document give the same 404, so the caller cannot tell them apart.
// The rows try both kinds of slash, a drive-like colon, dots and control characters, among them
// U+0085, which is the two bytes C2 85. A plus sign stands for a space, and of two doc parameters
// the last one counts.
TEST_F(LawFileRoutesTest, RulesDocumentNeedsAPlainName) {
  expect_cases({
                   {"/ui/rules/doc?doc=" + percent_encode("Правила сервера"), 200,
                    R"({"title": "Правила сервера", "items": []})"},
                   {"/ui/rules/doc?doc=Правила+сервера", 200, R"({"title": "Правила сервера", "items": []})"},
                   {"/ui/rules/doc?doc=general&server=server_3_Tarbelia", 200, R"({"title": "Тарбелия"})"},
                   {"/ui/rules/doc?doc=missing", 404, kNotFound},
                   {"/ui/rules/doc", 404, kNotFound},
                   {"/ui/rules/doc?doc=", 404, kNotFound},
                   {"/ui/rules/doc?doc", 404, kNotFound},
                   {"/ui/rules/doc?doc=..%2F..%2Fsecret", 404, kNotFound},
                   {"/ui/rules/doc?doc=..%5C..%5Csecret", 404, kNotFound},
                   {"/ui/rules/doc?doc=C%3Asecret", 404, kNotFound},
                   {"/ui/rules/doc?doc=..", 404, kNotFound},
                   {"/ui/rules/doc?doc=a..b", 404, kNotFound},
                   {"/ui/rules/doc?doc=general%00", 404, kNotFound},
                   {"/ui/rules/doc?doc=general%0A", 404, kNotFound},
                   {"/ui/rules/doc?doc=general%C2%85", 404, kNotFound},
                   {"/ui/rules/doc?doc=missing&doc=general", 200, R"({"title": "Общие"})"},
               },
               get);
}

TEST_F(LawFileRoutesTest, TableOfContentsWholeOrWithoutTexts) {
  // Only the articles lose their "text"; the chapter and the root keep theirs, and the plain
  // strings pass through unchanged.
  const std::string stripped =
      R"({"chapters":[{"items":[{"article":"1","stars":3,"title":"Убийство","uid":"uk|1"},"не статья",)"
      R"({"article":"2","title":"Кража","uid":"uk|2"}],"name":"Глава 1","text":"о главе"},{"name":"Глава 2"},"не глава"],)"
      R"("law":"Уголовный кодекс","text":"корень"})";
  // Two Cyrillic letters of two bytes each, so the query carries %D0%A3%D0%9A.
  const std::string code = "code=" + percent_encode("УК");
  // Only "true" and "1" ask for the whole file; "TRUE", "yes" and an empty value do not, and the
  // last of two values counts. The broken file shows the difference: sent whole it is 200, but
  // without full it has to be parsed and becomes 404. Unlike the rules route, a missing or refused
  // code is a 400.
  expect_cases({
                   {"/ui/toc?" + code + "&full=true", 200, kToc},
                   {"/ui/toc?" + code + "&full=1", 200, kToc},
                   {"/ui/toc?" + code, 200, stripped},
                   {"/ui/toc?" + code + "&full=TRUE", 200, stripped},
                   {"/ui/toc?" + code + "&full=yes", 200, stripped},
                   {"/ui/toc?" + code + "&full=", 200, stripped},
                   {"/ui/toc?" + code + "&full=true&full=0", 200, stripped},
                   {"/ui/toc?code=bad&full=1", 200, "{not json"},
                   {"/ui/toc?code=bad", 404, kNotFound},
                   {"/ui/toc?code=flat", 200, R"({"a":[2,1],"chapters":[{"name":"Без статей"}],"z":1})"},
                   {"/ui/toc?code=list", 200, R"([{"text":"x"}])"},
                   {"/ui/toc?code=missing", 404, kNotFound},
                   {"/ui/toc?code=missing&full=1", 404, kNotFound},
                   {"/ui/toc?" + code + "&server=server_3_Tarbelia", 404, kNotFound},
                   {"/ui/toc", 400, R"({"detail":"code"})"},
                   {"/ui/toc?code=", 400, R"({"detail":"code"})"},
                   {"/ui/toc?code=..%2F..%2F..%2Fsecret&full=1", 400, R"({"detail":"code"})"},
                   {"/ui/toc?code=a%5Cb", 400, R"({"detail":"code"})"},
                   {"/ui/toc?code=a:b", 400, R"({"detail":"code"})"},
                   {"/ui/toc?code=general%00&full=1", 400, R"({"detail":"code"})"},
                   {"/ui/toc?code=general%1F&full=1", 400, R"({"detail":"code"})"},
               },
               get);
}

// With head=N, whole chapters are taken until they hold at least N articles. The first chapter has
// three entries, the plain string included, so head=1 and head=3 both stop after it with "more"
// true. head=4 is still one short there, so the remaining chapters are taken and "more" is false.
// "total" counts the entries of the whole file, which is 3 in each case.
TEST_F(LawFileRoutesTest, TableOfContentsFirstChaptersWithTheirTexts) {
  // Ends with the comma after the chapters array, so that the remaining keys can be appended to
  // it.
  const std::string first =
      R"({"chapters":[{"items":[{"article":"1","stars":3,"text":"Текст статьи","title":"Убийство","uid":"uk|1"},"не статья",)"
      R"({"article":"2","title":"Кража","uid":"uk|2"}],"name":"Глава 1","text":"о главе"}],)";
  const std::string all =
      R"({"chapters":[{"items":[{"article":"1","stars":3,"text":"Текст статьи","title":"Убийство","uid":"uk|1"},"не статья",)"
      R"({"article":"2","title":"Кража","uid":"uk|2"}],"name":"Глава 1","text":"о главе"},{"name":"Глава 2"},"не глава"],)"
      R"("law":"Уголовный кодекс","more":false,"text":"корень","total":3})";
  const std::string code = "code=" + percent_encode("УК");
  const std::string rest = R"("law":"Уголовный кодекс","more":true,"text":"корень","total":3})";
  // head wins over full when both are given. A file whose root is a list has no chapters to cut
  // and comes back without "more" or "total". Zero, a sign, trailing letters and 100001 are
  // refused, and a missing code is reported even when head is valid.
  expect_cases({
                   {"/ui/toc?" + code + "&head=1", 200, first + rest},
                   {"/ui/toc?" + code + "&head=3", 200, first + rest},
                   // Chapters without articles bring none: the rest is taken to reach four.
                   {"/ui/toc?" + code + "&head=4", 200, all},
                   {"/ui/toc?" + code + "&head=3&full=true", 200, first + rest},
                   {"/ui/toc?code=flat&head=5", 200, R"({"a":[2,1],"chapters":[{"name":"Без статей"}],"more":false,"total":0,"z":1})"},
                   {"/ui/toc?code=list&head=5", 200, R"([{"text":"x"}])"},
                   {"/ui/toc?code=bad&head=5", 404, kNotFound},
                   {"/ui/toc?code=missing&head=5", 404, kNotFound},
                   {"/ui/toc?" + code + "&head=0", 400, R"({"detail":"head"})"},
                   {"/ui/toc?" + code + "&head=", 400, R"({"detail":"head"})"},
                   {"/ui/toc?" + code + "&head=-1", 400, R"({"detail":"head"})"},
                   {"/ui/toc?" + code + "&head=2x", 400, R"({"detail":"head"})"},
                   {"/ui/toc?" + code + "&head=100001", 400, R"({"detail":"head"})"},
                   {"/ui/toc?head=5", 400, R"({"detail":"code"})"},
               },
               get);
  // The copies of one file are kept apart.
  EXPECT_EQ(get("/ui/toc?" + code + "&head=1").body, first + rest);
  // A kept copy looked up by the file alone would repeat the head=1 answer that was just asked
  // for.
  EXPECT_EQ(get("/ui/toc?" + code + "&head=4").body, all);
}

TEST_F(LawFileRoutesTest, ANameTooLongForTheFileSystemIsAMissingFile) {
  // 300 letters: longer than a file name may be, in bytes and in Cyrillic twice over.
  std::string cyrillic;
  // This letter takes two bytes in UTF-8, so the name is 600 bytes long.
  for (int i = 0; i < 300; ++i) cyrillic += "ж";
  const auto name = [](const std::string& text) { return percent_encode(text); };
  // Throws away whatever earlier tests made the program write, so that the last check sees only
  // the lines of this test.
  errors->take();
  for (const std::string& long_name : {std::string(300, 'a'), cyrillic, std::string(5000, 'b')}) {
    // Three names on three targets: the parsed table of contents, the whole one and the rules
    // document, which may each open their file in a different way.
    for (const std::string& target : {"/ui/toc?code=" + name(long_name), "/ui/toc?full=1&code=" + name(long_name),
                                      "/ui/rules/doc?doc=" + name(long_name)}) {
      const auto r = get(target);
      // The target is cut to 40 characters to keep a failure message readable.
      EXPECT_EQ(r.status, 404) << target.substr(0, 40);
      EXPECT_EQ(r.body, kNotFound);
    }
  }
  // An ordinary missing file as the last request, which must leave no error line either.
  EXPECT_EQ(get("/ui/toc?code=x").status, 404);
  // Each line is written before its answer goes out, so none is on its way.
  EXPECT_EQ(errors->take(), std::vector<std::string>{});
}

TEST_F(LawFileRoutesTest, OtherMethodsAreNotAllowed) {
  // The file named here is broken, yet the answer is 405: the method is turned down before the
  // file matters.
  const auto r = http_request(server->port(), "POST", "/ui/toc?code=bad", {}, "");
  EXPECT_EQ(r.status, 405);
  EXPECT_EQ(r.header("Allow"), "GET,HEAD");
  const auto head = http_request(server->port(), "HEAD", "/ui/laws");
  EXPECT_EQ(head.status, 200);
  // HEAD must announce the length that GET would send. size() counts bytes, not letters, which
  // matters here because the text is partly Cyrillic.
  EXPECT_EQ(head.header("Content-Length"), std::to_string(kLumoraLaws.size()));
}

}  // namespace
}  // namespace qz::testing
