// Encoding a 30-word Russian question with a word-piece tokenizer (vocabulary of word pieces
// built here), as the query embedding does before each model run.

#include <string>

#include <benchmark/benchmark.h>

#include "common/json_text.h"
#include "search/tokenizer/tokenizer.h"

namespace {

// Measures one encode call on a fixed question. make_tokenizer derives the vocabulary from kQuery
// itself, wraps it in a JSON description and parses that, so no model file is needed.
// BM_EncodeQuery does this once before its loop, which leaves only the encoding in the measured
// time.
constexpr const char* kQuery =
    "Какое наказание грозит водителю, который управлял автомобилем в состоянии опьянения и отказался "
    "от медицинского освидетельствования по требованию сотрудника ДПС на посту у въезда в город, "
    "согласно статье 12.8 КоАП?";

qz::search::Tokenizer make_tokenizer() {
  qz::Json vocab = qz::Json::object();
  auto add = [&](const std::string& piece) {
    // The right side of the assignment is evaluated first (C++17), so size() is taken before the
    // insertion and ids run 0, 1, 2 without gaps. A repeated piece keeps its first id.
    if (!vocab.contains(piece)) vocab[piece] = vocab.size();
  };
  // These go in first so that [CLS] gets id 2 and [SEP] id 3, the numbers written into
  // post_processor below.
  for (const char* s : {"[PAD]", "[UNK]", "[CLS]", "[SEP]"}) add(s);
  // Every character alone and after the prefix, and the first three characters of each word.
  const std::string text = kQuery;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Length of the UTF-8 character from its first byte: ASCII takes one byte, Cyrillic two. A
    // three-byte character in kQuery would be cut into invalid pieces.
    const std::size_t len = (static_cast<unsigned char>(text[pos]) < 0x80) ? 1 : 2;
    const std::string ch = text.substr(pos, len);
    add(ch);
    add("##" + ch);
    pos += len;
  }
  // Longer pieces give the longest-match search something to find: "наказание" splits into "наказ"
  // and "##ание" instead of single characters.
  add("како");
  add("наказ");
  add("##ание");
  add("водител");
  add("состояни");
  add("##и");
  qz::Json json = {{"model", {{"type", "WordPiece"}, {"unk_token", "[UNK]"}, {"continuing_subword_prefix", "##"},
                               {"max_input_chars_per_word", 100}, {"vocab", vocab}}},
                   {"normalizer", {{"type", "BertNormalizer"}, {"lowercase", true}}},
                   {"pre_tokenizer", {{"type", "BertPreTokenizer"}}},
                   {"post_processor", {{"type", "BertProcessing"}, {"sep", {"[SEP]", 3}}, {"cls", {"[CLS]", 2}}}}};
  auto t = qz::search::Tokenizer::from_json_text(json.dump());
  if (!t.ok()) std::abort();
  auto tokenizer = std::move(t).value();
  if (!tokenizer.set_truncation({512}).ok()) std::abort();
  tokenizer.disable_padding();
  return tokenizer;
}

void BM_EncodeQuery(benchmark::State& state) {
  const auto tokenizer = make_tokenizer();
  for (auto _ : state) {
    auto encoding = tokenizer.encode(kQuery, true);
    benchmark::DoNotOptimize(encoding);
  }
}
BENCHMARK(BM_EncodeQuery);

}  // namespace

BENCHMARK_MAIN();
