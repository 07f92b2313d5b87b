// The engine loader against the reference loader of reference_engine.h: the same engine, field by
// field, from the sample law data and the 30,000-unit bench engine, and the same reading of
// chunks.json texts that break or bend its rules.
#include "search/engine.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>

#include "engine_fixture.h"
#include "reference_engine.h"
#include "search/search_meta.h"
#include "support/thread_runner.h"

namespace qz::search {
namespace {

// A function that returns a value cannot use gtest's ASSERT macros, so the failure is recorded and
// an empty path returned.
std::filesystem::path data_dir(const char* variable) {
  const char* dir = std::getenv(variable);
  if (dir == nullptr) {
    ADD_FAILURE() << variable << " is not set";
    return {};
  }
  return dir;
}

// Same bits, so that -0.0 and 0.0 differ and nothing is near enough.
template <typename T>
bool same_bits(const std::vector<T>& a, const std::vector<T>& b) {
  // data() of an empty vector may be null, which memcmp must not be given even for zero bytes.
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Unlike ==, this also takes two NaNs of the same bits as equal.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Compares member by member, so a field added to Chunk has to be added here too, or a difference
// in it goes unnoticed. The trace puts the chunk's index into each failure.
void expect_same_chunk(const Chunk& a, const Chunk& b, std::size_t index) {
  SCOPED_TRACE("chunk " + std::to_string(index));
  EXPECT_EQ(a.text, b.text);
  EXPECT_EQ(a.phrases, b.phrases);
  EXPECT_EQ(a.article, b.article);
  EXPECT_EQ(a.uid, b.uid);
  EXPECT_EQ(a.chunk_id, b.chunk_id);
  EXPECT_EQ(a.source, b.source);
  EXPECT_EQ(a.law, b.law);
  EXPECT_EQ(a.title, b.title);
  EXPECT_EQ(a.stars, b.stars);
  EXPECT_EQ(a.is_def, b.is_def);
  EXPECT_EQ(a.term, b.term);
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.fine_min, b.fine_min);
  EXPECT_EQ(a.fine_max, b.fine_max);
  EXPECT_EQ(a.currency, b.currency);
  EXPECT_EQ(a.jurisdiction, b.jurisdiction);
}

void expect_same_rules(const std::optional<std::unordered_map<std::string, RuleItem>>& a,
                       const std::optional<std::unordered_map<std::string, RuleItem>>& b) {
  // An ASSERT leaves only this helper, not the calling test, which goes on with its next check.
  // Here it keeps the lines below from reading an absent map.
  ASSERT_EQ(a.has_value(), b.has_value());
  if (!a) return;
  // With equal sizes, finding every key of a in b is enough to show that the key sets are the
  // same.
  ASSERT_EQ(a->size(), b->size());
  for (const auto& [key, rule] : *a) {
    ASSERT_TRUE(b->contains(key)) << key;
    // The texts are compared, not the values: Json's own == takes the integer 1 and the float 1.0
    // as equal.
    EXPECT_EQ(to_json_text(rule.item), to_json_text(b->at(key).item)) << key;
    EXPECT_EQ(rule.servers, b->at(key).servers) << key;
  }
}

void expect_same_engine(const Engine& a, const Engine& b) {
  // Must stop at unequal sizes, because the loop below uses one index for both lists.
  ASSERT_EQ(a.chunks.size(), b.chunks.size());
  for (std::size_t c = 0; c < a.chunks.size(); ++c) expect_same_chunk(a.chunks[c], b.chunks[c], c);
  EXPECT_EQ(a.unit_chunk, b.unit_chunk);
  EXPECT_EQ(a.unit_len, b.unit_len);
  EXPECT_EQ(a.chunk_words, b.chunk_words);
  EXPECT_EQ(a.text_words, b.text_words);
  // Floating-point members go through same_bits from here on: a loader that sums in another order
  // and rounds differently does not pass, however close its numbers are.
  EXPECT_TRUE(same_bits(a.vectors, b.vectors));
  EXPECT_EQ(a.dim, b.dim);
  EXPECT_EQ(a.coarse.stride, b.coarse.stride);
  EXPECT_EQ(a.coarse.codes, b.coarse.codes);
  EXPECT_TRUE(same_bits(a.coarse.scale, b.coarse.scale));
  EXPECT_TRUE(same_bits(a.coarse.l1, b.coarse.l1));
  EXPECT_TRUE(same_bits(a.coarse.l2, b.coarse.l2));
  EXPECT_TRUE(same_bits(a.coarse.max_abs, b.coarse.max_abs));
  ASSERT_EQ(a.postings.size(), b.postings.size());
  // Words are looked up rather than walked in parallel, since the map's order need not match.
  // Within one word's list the order does count: posting i must have the same unit and tf on both
  // sides.
  for (const auto& [word, list] : a.postings) {
    ASSERT_TRUE(b.postings.contains(word)) << word;
    const auto& other = b.postings.at(word);
    ASSERT_EQ(list.size(), other.size()) << word;
    for (std::size_t i = 0; i < list.size(); ++i) {
      EXPECT_TRUE(list[i].unit == other[i].unit && list[i].tf == other[i].tf) << word << " posting " << i;
    }
  }
  ASSERT_EQ(a.idf.size(), b.idf.size());
  for (const auto& [word, idf] : a.idf) {
    ASSERT_TRUE(b.idf.contains(word)) << word;
    // The values are printed beside the word because the check itself only says true or false.
    EXPECT_TRUE(same_bits(idf, b.idf.at(word))) << word << ": " << idf << " " << b.idf.at(word);
  }
  EXPECT_TRUE(same_bits(a.avgdl, b.avgdl));
  EXPECT_EQ(a.article_chunks, b.article_chunks);
  EXPECT_EQ(a.dossier_chunk, b.dossier_chunk);
  expect_same_rules(a.rules, b.rules);
}

// Every engine of the folder, loaded on threads of a runner and by the reference loader.
void expect_same_engines_in(const std::filesystem::path& data) {
  SearchConfig config(data);
  const SearchMeta* meta = config.meta();
  ASSERT_TRUE(meta) << data;
  // Counts the engines compared; with an empty engines folder the loop would otherwise pass
  // without having checked anything.
  std::size_t engines = 0;
  for (const auto& dir : std::filesystem::directory_iterator(data / "engines")) {
    SCOPED_TRACE(dir.path().string());
    auto reference = reference::load_engine(*meta, dir.path());
    ASSERT_TRUE(reference) << reference.error().message;
    // Begins as an error only so that it can be declared outside the block and assigned while the
    // runner exists.
    Result<Engine> loaded = Error{""};
    {
      // The runner is destroyed before the comparison, so the finished engine must not depend on
      // it or on its threads.
      qz::testing::ThreadRunner runner;
      loaded = load_engine(*meta, dir.path(), &runner);
    }
    ASSERT_TRUE(loaded) << loaded.error().message;
    expect_same_engine(*loaded, *reference);
    ++engines;
  }
  EXPECT_GT(engines, 0u);
}

TEST(EngineLoad, SampleEnginesAreTheReferenceLoadersEngines) { expect_same_engines_in(data_dir("QZ_SEARCH_SAMPLE")); }

TEST(EngineLoad, BenchEngineIsTheReferenceLoadersEngine) {
  const auto data = data_dir("QZ_SEARCH_BENCH");
  SearchConfig config(data);
  const SearchMeta* meta = config.meta();
  ASSERT_TRUE(meta);
  const auto dir = data / "engines" / "bench_30000";
  auto reference = reference::load_engine(*meta, dir);
  ASSERT_TRUE(reference) << reference.error().message;
  // Fixes the size of the bench data: with a smaller engine in the folder the test would still
  // pass while comparing less.
  ASSERT_EQ(reference->unit_count(), 30000u);
  qz::testing::ThreadRunner runner;
  auto loaded = load_engine(*meta, dir, &runner);
  ASSERT_TRUE(loaded) << loaded.error().message;
  expect_same_engine(*loaded, *reference);
}

// The records of both readers, or the reason they differ.
void expect_same_records(const std::string& text, const std::string& name) {
  SCOPED_TRACE(name);
  auto ours = parse_engine_json(text);
  auto theirs = reference::parse_engine_json(text);
  // Two refusals count as agreement, and the messages are not compared. When one reader accepts
  // what the other refuses, the test fails here, before either result is read.
  ASSERT_EQ(ours.ok(), theirs.ok());
  if (!ours) return;
  EXPECT_EQ(ours->dim, theirs->dim);
  ASSERT_EQ(ours->chunks.size(), theirs->chunks.size());
  for (std::size_t c = 0; c < ours->chunks.size(); ++c) expect_same_chunk(ours->chunks[c], theirs->chunks[c], c);
  expect_same_rules(ours->rules, theirs->rules);
}

TEST(EngineLoad, ChunksJsonReadAsTheReferenceReadsIt) {
  // Wraps the members into one chunk that lacks only stars. Cases about stars add it themselves,
  // while "with" adds a 0 and leaves the case to vary something else.
  auto chunk = [](const std::string& members) {
    return R"({"dim":0,"chunks":[{"text":"текст","article":"1.1","uid":"u","chunk_id":"c","source":"УК","law":"л",)"
           R"("title":"т","is_def":false,)" + members + "}]}";
  };
  auto with = [&](const std::string& members) { return chunk(R"("stars":0,)" + members); };
  // Adds members beside an empty chunk list, for cases about rules and unlisted top-level members.
  auto top = [](const std::string& members) { return R"({"dim":0,"chunks":[],)" + members + "}"; };
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", with(R"("note":null)")},
      {"every optional member", with(R"("phrases":["a","b"],"term":"1 год","kind":"УК","fine_min":-5,)"
                                     R"("fine_max":9223372036854775807,"currency":"$","jurisdiction":"штат")")},
      {"nulls", with(R"("term":null,"kind":null,"fine_min":null,"fine_max":null,"currency":null,"jurisdiction":null)")},
      {"escapes", with(R"("title2":"\u0000\ud83d\ude00\n\"","law2":"\/")")},
      {"escaped member name repeats a listed one", with(R"("\u0074ext":"x")")},
      {"lone surrogate", with(R"("x":"\ud800")")},
      {"control character", with("\"x\":\"a\x01\"")},
      {"bad UTF-8", with("\"x\":\"\xC0\xAF\"")},
      {"encoded surrogate", with("\"x\":\"\xED\xA0\x80\"")},
      {"delete character", with("\"x\":\"\x7F\"")},
      {"stars -0", chunk(R"("stars":-0)")},
      {"stars 1.0", chunk(R"("stars":1.0)")},
      {"no stars", chunk(R"("kind":"УК")")},
      {"fine too large", with(R"("fine_min":9223372036854775808)")},
      {"repeated listed member", with(R"("stars":1)")},
      {"repeated unlisted member", with(R"("x":1,"x":[2])")},
      {"fine 1.0", with(R"("fine_max":1.0)")},
      {"fine 1e2", with(R"("fine_max":1e2)")},
      {"number out of double range", with(R"("x":1e400)")},
      {"leading zero", with(R"("x":01)")},
      {"form feed after", std::string(R"({"dim":0,"chunks":[]})") + "\f"},
      {"tabs and line ends after", std::string(R"({"dim":0,"chunks":[]})") + " \t\r\n"},
      {"comment", R"({"dim":0,/*x*/"chunks":[]})"},
      {"trailing comma", R"({"dim":0,"chunks":[],})"},
      {"empty", ""},
      {"array", "[]"},
      {"dim unsigned maximum", R"({"dim":18446744073709551615,"chunks":[]})"},
      {"dim negative", R"({"dim":-1,"chunks":[]})"},
      {"item of every type", top(R"("rules":{"a":{"item":{"b":[1,-2,0.5,-0.0,true,null,"s",{"c":{}}],"b":3},"servers":["x"]}})")},
      {"replaced rule of the wrong type", top(R"("rules":{"a":{"servers":5},"a":{"item":1}})")},
      {"repeated member in a replaced rule", top(R"("rules":{"a":{"item":1,"item":2},"a":{"item":1}})")},
      {"rule servers of the wrong type", top(R"("rules":{"a":{"item":1,"servers":[1]}})")},
      {"rules an array", top(R"("rules":[{"item":1}])")},
      {"repeated chunks", R"({"dim":0,"chunks":[],"chunks":[]})"},
      {"NUL after the value", R"({"dim":0,"chunks":[]})" + std::string("\0x", 2)},
      {"chunk not an object", R"({"dim":0,"chunks":[1]})"},
      {"127 levels", top(R"("x":)" + std::string(126, '[') + std::string(126, ']'))},
      {"128 levels", top(R"("x":)" + std::string(127, '[') + std::string(127, ']'))},
      {"127 levels to an item", top(R"("rules":{"a":{"item":)" + std::string(124, '[') + std::string(124, ']') + "}}")},
      {"128 levels to an item", top(R"("rules":{"a":{"item":)" + std::string(125, '[') + std::string(125, ']') + "}}")},
  };
  for (const auto& [name, text] : cases) expect_same_records(text, name);
}

// Where the reader departs from the reference: -0 is a dim of 0 (the reference read it as a
// signed integer), and integers beyond 64 bits are refused wherever they stand (the reference
// read them as floats).
TEST(EngineLoad, DeparturesFromTheReference) {
  const std::string empty = R"({"dim":0,"chunks":[]})";
  struct Case {
    std::string name, text;
    // The two readers' expected outcomes, which differ in each case below.
    bool reference_reads, reads;
  };
  // The numbers lie just past the 64-bit limits: 18446744073709551616 is one more than the largest
  // unsigned value, and -9223372036854775809 one less than the smallest signed one.
  const std::vector<Case> cases = {
      {"dim -0", R"({"dim":-0,"chunks":[]})", false, true},
      {"integer beyond 64 bits in an unlisted member", R"({"dim":0,"x":18446744073709551616,"chunks":[]})", true, false},
      {"integer beyond 64 bits in an item", R"({"dim":0,"chunks":[],"rules":{"a":{"item":-9223372036854775809}}})",
       true, false},
  };
  for (const auto& c : cases) {
    // Both outcomes are checked, so a change in either reader shows. These texts cannot join the
    // list of the test above, where the readers have to agree.
    EXPECT_EQ(reference::parse_engine_json(c.text).ok(), c.reference_reads) << c.name;
    EXPECT_EQ(parse_engine_json(c.text).ok(), c.reads) << c.name;
  }
}

}  // namespace
}  // namespace qz::search
