/*
 * Checks how the search configuration is read, from the text of its two files up to the object
 * that caches them. Most JSON cases start from one valid base document, change a single place and
 * ask whether parse_meta_json still accepts it. The lemma cases feed small tables to
 * parse_lemma_table and look words up in the index it builds. The last tests go through
 * SearchConfig, whose first meta() call fixes its answer, so a test that changes the files needs a
 * new object to see the change.
 */
#include "search/search_meta.h"

#include <gtest/gtest.h>

#include "meta_fixture.h"
#include "support/running_server.h"

namespace qz::search {
namespace {

using testing::base_meta_json;

// Gives the base document with one value set. Indexing by a JSON pointer creates a member that is
// missing, so the same helper replaces known values and adds unlisted ones such as /w/EXTRA.
std::string with(const std::string& pointer, const Json& value) {
  Json doc = base_meta_json();
  doc[Json::json_pointer(pointer)] = value;
  return doc.dump();
}

TEST(SearchJson, EveryKeyIsRequired) {
  const Json base = base_meta_json();
  for (const auto& [key, value] : base.items()) {
    // A fresh copy for each round keeps exactly one key missing, so a refusal can be put down to
    // that key.
    Json doc = base;
    doc.erase(key);
    EXPECT_FALSE(parse_meta_json(doc.dump())) << key;
  }
  for (const auto& [key, value] : base["w"].items()) {
    Json doc = base;
    doc["w"].erase(key);
    EXPECT_FALSE(parse_meta_json(doc.dump())) << key;
  }
}

TEST(SearchJson, TypedValuesAreChecked) {
  struct Case {
    std::string pointer;
    Json value;
    bool valid;
  };
  // Integer fields go by the JSON type and not by the value: 3.0 and 1e3 are whole numbers but
  // parse as floating point, and are refused. The other way round is allowed, so COVERAGE_ALPHA
  // takes the integer 1. The sign depends on the field: VOTE_WINDOW refuses -1 while a numwords
  // entry takes -5. Pairs need exactly two elements of the right types.
  const std::vector<Case> cases = {
      {"/w/VOTE_WINDOW", Json::parse("3.0"), false},
      {"/w/VOTE_WINDOW", -1, false},
      {"/w/VOTE_WINDOW", 3, true},
      {"/w/COVERAGE_ALPHA", 1, true},
      {"/w/COVERAGE_ALPHA", "1", false},
      {"/numwords/пять", 1.5, false},
      {"/numwords/пять", Json::parse("1e3"), false},
      {"/numwords/пять", -5, true},
      {"/code_order/УК", 1.5, false},
      {"/kind_patterns", Json::parse(R"([["уголовн"]])"), false},
      {"/kind_patterns", Json::parse(R"([["a", "b", "c"]])"), false},
      {"/kind_patterns", Json::parse(R"([["a", 1]])"), false},
      {"/categories/0/laws", Json::parse(R"([["закон", "1"]])"), false},
      {"/categories/0/laws", Json::parse(R"([["закон"]])"), false},
      {"/categories/0/laws", Json::parse(R"([["закон", 2]])"), true},
      {"/stopwords", Json::parse(R"(["a", 1])"), false},
      {"/dossier_intent", Json::parse("[]"), false},
      {"/slang/ствол", "оружие", false},
      {"/extra", Json::parse(R"({"a": [1, {"b": null}]})"), true},
      {"/w/EXTRA", "x", true},
      {"/categories/0/extra", 5, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_meta_json(with(c.pointer, c.value)).ok(), c.valid) << c.pointer << " = " << c.value.dump();
  }
  auto meta = parse_meta_json(with("/w/COVERAGE_ALPHA", 1));
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->w.COVERAGE_ALPHA, 1.0);
}

TEST(SearchJson, RepeatedKeysDependOnWhereTheyAre) {
  const std::string base = base_meta_json().dump();
  // Puts text right behind the first occurrence of anchor. The anchors match because dump() writes
  // no spaces, and the inserted text ends in a comma because other members follow it.
  auto insert_after = [&](const std::string& anchor, const std::string& text) {
    std::string s = base;
    s.insert(s.find(anchor) + anchor.size(), text);
    return s;
  };
  // Later value wins inside maps.
  auto meta = parse_meta_json(insert_after(R"("projects":{)", R"("server_1_A":"rules_x",)"));
  ASSERT_TRUE(meta);
  // The inserted rules_x stands before the document's own pair, so rules_a is the later of the
  // two.
  EXPECT_EQ(meta->projects.at("server_1_A"), "rules_a");
  EXPECT_TRUE(parse_meta_json(insert_after(R"("latin":{)", R"("dm":"x",)")));
  // Errors at the top level, in w and in a category.
  EXPECT_FALSE(parse_meta_json(insert_after("{", R"("dossier_intent":"x",)")));
  EXPECT_FALSE(parse_meta_json(insert_after(R"("w":{)", R"("VOTE_WINDOW":1,)")));
  EXPECT_FALSE(parse_meta_json(insert_after(R"("categories":[{)", R"("triggers":[],)")));
  // Unlisted keys are read past, repeated or not, their own repeated members and any depth.
  for (const std::string& extra :
       {std::string(R"("x":{"a":1,"a":2},)"), std::string(R"("extra":1,"extra":2,)"),
        R"("extra":)" + std::string(100000, '[') + std::string(100000, ']') + ",",
        R"("extra":)" + std::string(100000, '[') + "{}" + std::string(100000, ']') + ","}) {
    // The inputs with 100,000 open brackets show that reading past a value does not use up the
    // stack with its depth. The failure message is cut to 30 characters to keep such an input out
    // of the log.
    EXPECT_TRUE(parse_meta_json(insert_after("{", extra))) << extra.substr(0, 30);
    EXPECT_TRUE(parse_meta_json(insert_after(R"("w":{)", extra))) << extra.substr(0, 30);
    EXPECT_TRUE(parse_meta_json(insert_after(R"("categories":[{)", extra))) << extra.substr(0, 30);
  }
  EXPECT_FALSE(parse_meta_json(insert_after("{", R"("extra":[1,],)"))) << "what is read past must be JSON";
}

// White space may follow the value but a second value may not, and a byte order mark in front is
// refused. The configuration may also come as an array, whose elements are told apart by position.
TEST(SearchJson, TextAroundTheValueAndTheArrayForm) {
  const std::string text = base_meta_json().dump();
  EXPECT_TRUE(parse_meta_json(text + "\n\n \t\r\n"));
  EXPECT_FALSE(parse_meta_json(text + " {}"));
  EXPECT_FALSE(parse_meta_json("\xEF\xBB\xBF" + text));

  const Json object = base_meta_json();
  Json array = Json::array();
  // This list is the order the array form requires; moving a name here would put its value into
  // another field.
  for (const char* key : {"projects", "stopwords", "noise", "filler", "penalty_intent", "slang", "latin", "numwords",
                          "dotwords", "categories", "kind_patterns", "abbr", "code_order", "dossier_intent", "w"}) {
    array.push_back(object[key]);
  }
  auto meta = parse_meta_json(array.dump());
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->w.VOTE_WINDOW, 10u);
  EXPECT_EQ(meta->numwords.at("сто"), 100);
  // Removes w, the last of the 15 elements. A short array is refused, just as an object with a
  // missing key is.
  array.erase(array.size() - 1);
  EXPECT_FALSE(parse_meta_json(array.dump()));
}

TEST(LemmaTable, LinesAndOrder) {
  struct Case {
    std::string text;
    bool valid;
  };
  // Keys must rise strictly in byte order, so an equal key is refused as well. A line without a
  // tab is skipped and takes no part in the order: "без таба" would otherwise sort after "а". A
  // byte order mark becomes part of the first key, and its first byte EF is above the D0 that
  // starts "б", so the order breaks.
  const std::vector<Case> cases = {
      {"а\tx\nб\ty\n", true},
      {"б\tx\nа\ty\n", false},
      {"а\tx\nа\tx\n", false},
      {"\tx\nа\ty\n", true},
      {"а\tx\n\tx\n", false},
      {"без таба\nа\tx\n\nб\ty", true},
      {"\xEF\xBB\xBF""а\tx\nб\ty\n", false},
      {"", true},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_lemma_table(c.text).ok(), c.valid) << c.text;

  auto table = parse_lemma_table("кот\tкот\nкота\tкот\nлиса\tрыжая\tлиса\r\nлисы\t\r\n");
  ASSERT_TRUE(table);
  // The key ends at the first tab, and later tabs belong to the lemma; a carriage return at the
  // end of the line is dropped. Equal lemmas are stored once, so "кот" and "кота" both point at
  // entry 0.
  EXPECT_EQ(table->lemma_list, (std::vector<std::string>{"кот", "рыжая\tлиса", ""}));
  EXPECT_EQ(table->lemma_index.find("кота"), 0u);
  EXPECT_EQ(table->lemma_index.find("лиса"), 1u);
  EXPECT_EQ(table->lemma_index.find("лисы"), 2u);
  // A lookup needs the whole word; the beginning of a stored one does not match.
  EXPECT_FALSE(table->lemma_index.find("лис"));
}

// Each step builds a new SearchConfig, since one object would keep the answer of its first read.
TEST(SearchConfig, NeedsBothFilesAndAValidDossierPattern) {
  qz::testing::TempDir dir;
  EXPECT_FALSE(SearchConfig(dir.path()).meta());
  qz::testing::write_file(dir.path() / "search.json", base_meta_json().dump());
  EXPECT_FALSE(SearchConfig(dir.path()).meta());
  // The byte FF cannot occur in UTF-8. The line is otherwise well formed, so the refusal comes
  // from its encoding.
  qz::testing::write_file(dir.path() / "lemmas.tsv", "\xFF\tx\n");
  EXPECT_FALSE(SearchConfig(dir.path()).meta());
  qz::testing::write_file(dir.path() / "lemmas.tsv", "");
  EXPECT_TRUE(SearchConfig(dir.path()).meta());
  // The open bracket is fine as a JSON string but not as a regular expression, so the failure
  // arises when the pattern is compiled.
  qz::testing::write_file(dir.path() / "search.json", with("/dossier_intent", "(досье"));
  EXPECT_FALSE(SearchConfig(dir.path()).meta());
  qz::testing::write_file(dir.path() / "search.json", with("/dossier_intent", ""));
  SearchConfig config(dir.path());
  const SearchMeta* meta = config.meta();
  ASSERT_TRUE(meta);
  EXPECT_TRUE(meta->dossier_re.matches_somewhere("что угодно"));
}

// Each law data folder has its own configuration; once read it stays while the files change, and
// one found absent stays absent.
TEST(SearchConfig, EachFolderReadsItsOwnOnceAndKeepsIt) {
  qz::testing::TempDir first;
  qz::testing::TempDir second;
  qz::testing::TempDir empty;
  // The pairs hold pointers so that the loop works on the two folders themselves and not on
  // copies.
  for (const auto& [dir, intent] : {std::pair{&first, "досье"}, std::pair{&second, "карточка"}}) {
    qz::testing::write_file(dir->path() / "search.json", with("/dossier_intent", intent));
    qz::testing::write_file(dir->path() / "lemmas.tsv", "");
  }
  SearchConfig first_config(first.path());
  SearchConfig second_config(second.path());
  SearchConfig empty_config(empty.path());
  const SearchMeta* first_meta = first_config.meta();
  ASSERT_TRUE(first_meta);
  ASSERT_TRUE(second_config.meta());
  EXPECT_EQ(first_meta->meta.dossier_intent, "досье");
  EXPECT_EQ(second_config.meta()->meta.dossier_intent, "карточка");
  // This call has to come before the files are written below: it is the read that finds the folder
  // empty, and its answer must last.
  EXPECT_FALSE(empty_config.meta());

  std::filesystem::remove(first.path() / "search.json");
  qz::testing::write_file(empty.path() / "search.json", base_meta_json().dump());
  qz::testing::write_file(empty.path() / "lemmas.tsv", "");
  // The same address shows that the configuration was kept, not read again, so pointers handed out
  // earlier remain valid.
  EXPECT_EQ(first_config.meta(), first_meta);
  EXPECT_EQ(first_meta->meta.dossier_intent, "досье");
  EXPECT_FALSE(empty_config.meta());
}

}  // namespace
}  // namespace qz::search
