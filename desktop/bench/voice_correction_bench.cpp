// Correction of a recognised 200-word question against voice vocabularies of 5,000, 50,000 and
// 200,000 words with known-word sets of the same size (all generated here from syllables), the
// fuzzy key match through the index against a plain scan of every entry, and the load.

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "reference_fuzzy_match.h"
#include "vocabulary_fixture.h"
#include "voice/phonetic_key.h"
#include "voice/transcript_correction.h"
#include "voice/unicode_chars.h"

namespace {

using qz::voice::VoiceVocabulary;

// Builds artificial vocabularies and times correction, fuzzy lookup and parsing on them. main owns
// a map of corpora by size and hands it to the benchmarks by reference; corpus() fills an entry
// when a benchmark first asks for that size, and later ones reuse it. That happens before the
// timed loops, so generation is not measured. The generators have fixed seeds, which keeps the
// words the same from run to run.
constexpr int kTranscriptWords = 200;

// All draws come from one generator, so the order of calls decides the words: an extra draw
// anywhere changes everything generated after it.
class WordMaker {
 public:
  explicit WordMaker(unsigned seed) : rng_(seed) {}

  std::string word() {
    static const char* kOnsets[] = {"б", "в", "г", "д", "ж", "з", "к", "л", "м", "н", "п", "р", "с", "т",
                                    "ф", "х", "ц", "ч", "ш", "щ", "ст", "пр", "кр", "тр", "др", "гл"};
    static const char* kVowels[] = {"а", "е", "и", "о", "у", "ы", "э", "ю", "я"};
    // The empty string stands here three times to make open syllables more frequent: 3 draws in 11
    // add no closing letter.
    static const char* kCodas[] = {"", "", "", "н", "р", "л", "к", "т", "с", "й", "ь"};
    std::string out;
    // Gives 2, 3 or 4 syllables, as the remainder is 0 to 2.
    const int syllables = 2 + static_cast<int>(rng_() % 3);
    for (int i = 0; i < syllables; ++i) {
      out += kOnsets[rng_() % std::size(kOnsets)];
      out += kVowels[rng_() % std::size(kVowels)];
      out += kCodas[rng_() % std::size(kCodas)];
    }
    return out;
  }

  // The word with one letter replaced by another Russian letter.
  std::string misheard(const std::string& word) {
    // Works on code points because a Russian letter takes two bytes in UTF-8, and replacing one
    // byte would break the text. The word must not be empty, or the remainder below divides by
    // zero.
    std::u32string letters = qz::voice::to_code_points(word);
    // The offset 0 to 31 covers "а" to "я"; "ё" lies outside that range. The draw may also hit the
    // letter already there, which leaves the word as it was.
    letters[rng_() % letters.size()] = U'а' + static_cast<char32_t>(rng_() % 32);
    return qz::voice::to_utf8(letters);
  }

  // An index from 0 to n - 1; n must not be zero.
  std::size_t pick(std::size_t n) { return rng_() % n; }

 private:
  std::mt19937 rng_;
};

// The source files stay beside the parsed vocabulary because misheard_keys draws words from them
// and BM_LoadVocabulary serialises them again.
struct Corpus {
  std::optional<VoiceVocabulary> vocabulary;
  qz::testing::VocabularyFiles files;
  std::string transcript;
};

// The corpus of `size` words, made at its first use and kept in `made`.
const Corpus& corpus(std::map<std::size_t, Corpus>& made, std::size_t size) {
  // An std::map keeps its elements in place, so references returned earlier stay valid when
  // another size is added.
  auto [it, added] = made.try_emplace(size);
  Corpus& c = it->second;
  if (!added) return c;
  WordMaker maker(static_cast<unsigned>(size));
  std::set<std::string> used;
  auto fresh = [&] {
    // Draws until the word is new to this corpus. Counted and known words therefore do not
    // overlap, and the unknown words made later for the transcript are in neither list.
    for (;;) {
      std::string w = maker.word();
      if (used.insert(w).second) return w;
    }
  };
  for (std::size_t i = 0; i < size; ++i) {
    c.files.order.push_back(fresh());
    c.files.counts[c.files.order.back()] = 1 + maker.pick(1000);
    c.files.known.push_back(fresh());
  }
  c.vocabulary = c.files.parse();
  if (!c.vocabulary) std::abort();

  // A mix of the paths a word can take: counted, known, short, misheard (same key or fuzzy),
  // two words heard as one, and unknown words that try every step.
  const auto& order = c.files.order;
  for (int i = 0; i < kTranscriptWords; ++i) {
    std::string word;
    // Each ten words hold 2 counted, 1 known, 1 short, 3 misheard, 1 joined pair and 2 unknown, so
    // the 200-word transcript has 40, 20, 20, 60, 20 and 40 of them.
    switch (i % 10) {
      case 0: case 1: word = order[maker.pick(size)]; break;
      case 2: word = c.files.known[maker.pick(size)]; break;
      case 3: word = i % 20 == 3 ? "в" : "как"; break;
      case 4: case 5: case 6: word = maker.misheard(order[maker.pick(size)]); break;
      case 7: word = order[maker.pick(size)] + order[maker.pick(size)]; break;
      default: word = fresh(); break;
    }
    // The comma goes before words 6, 13, 20 and so on, counted from 0, so the text has punctuation
    // as well as spaces.
    if (!c.transcript.empty()) c.transcript += i % 7 == 6 ? ", " : " ";
    c.transcript += word;
  }
  return c;
}

// The generated words are lower case already, so the lemma callback returns its input and adds
// little to the measured correction time.
std::string lower_lemma(std::string_view word) { return std::string(word); }

void BM_CorrectTranscript(benchmark::State& state, std::map<std::size_t, Corpus>& corpora) {
  const Corpus& c = corpus(corpora, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto corrected = qz::voice::correct_transcript(c.transcript, &*c.vocabulary, lower_lemma);
    benchmark::DoNotOptimize(corrected);
  }
  // The two flags turn the count into time per word: the 200 words are multiplied by the
  // iterations, divided by the elapsed time and inverted. A pass of 10 ms shows as 50 µs.
  state.counters["per_word"] = benchmark::Counter(kTranscriptWords, benchmark::Counter::kIsIterationInvariantRate |
                                                                        benchmark::Counter::kInvert);
}

// Keys of misheard vocabulary words, the queries that reach the fuzzy match.
std::vector<std::u32string> misheard_keys(const Corpus& c) {
  // The fixed seed gives the indexed match and the plain scan the same 1000 queries for a given
  // corpus, so their times can be compared.
  WordMaker maker(7);
  std::vector<std::u32string> keys;
  for (int i = 0; i < 1000; ++i) {
    const std::string heard = maker.misheard(c.files.order[maker.pick(c.files.order.size())]);
    keys.push_back(qz::voice::phonetic_key(qz::voice::to_code_points(heard)));
  }
  return keys;
}

void BM_FuzzyMatchIndexed(benchmark::State& state, std::map<std::size_t, Corpus>& corpora) {
  const Corpus& c = corpus(corpora, static_cast<std::size_t>(state.range(0)));
  const auto keys = misheard_keys(c);
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(c.vocabulary->fuzzy_match(keys[next]));
    // Steps through the keys in a circle, so the result is an average over many queries and not
    // the cost of one.
    next = (next + 1) % keys.size();
  }
}

void BM_FuzzyMatchPlainScan(benchmark::State& state, std::map<std::size_t, Corpus>& corpora) {
  const Corpus& c = corpus(corpora, static_cast<std::size_t>(state.range(0)));
  const auto keys = misheard_keys(c);
  std::size_t next = 0;
  for (auto _ : state) {
    // Takes the similarity threshold from the vocabulary itself, so the scan works to the same
    // limit as the vocabulary it is compared with.
    benchmark::DoNotOptimize(
        qz::testing::reference_fuzzy_match(c.vocabulary->order_entries(), keys[next], c.vocabulary->min_sim()));
    next = (next + 1) % keys.size();
  }
}

void BM_LoadVocabulary(benchmark::State& state, std::map<std::size_t, Corpus>& corpora) {
  const Corpus& c = corpus(corpora, static_cast<std::size_t>(state.range(0)));
  // The three inputs are serialised once, outside the loop, so that only parsing is timed.
  const std::string voice_json = c.files.voice_json();
  const std::string vocab_json = c.files.vocab_json();
  const std::string known_fst = c.files.known_fst();
  for (auto _ : state) {
    auto vocabulary = VoiceVocabulary::parse(voice_json, vocab_json, known_fst);
    benchmark::DoNotOptimize(vocabulary);
    state.PauseTiming();  // the process never frees its vocabulary
    // Emptied while the clock is stopped; otherwise the destructor at the end of the loop body
    // would free the vocabulary in measured time.
    vocabulary.reset();
    state.ResumeTiming();
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The registered lambdas hold a reference to this map, so it has to live until
  // RunSpecifiedBenchmarks returns.
  std::map<std::size_t, Corpus> corpora;
  benchmark::RegisterBenchmark("BM_CorrectTranscript",
                               [&](benchmark::State& state) { BM_CorrectTranscript(state, corpora); })
      ->Arg(5000)
      ->Arg(50000)
      ->Arg(200000)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_FuzzyMatchIndexed",
                               [&](benchmark::State& state) { BM_FuzzyMatchIndexed(state, corpora); })
      ->Arg(5000)
      ->Arg(50000)
      ->Arg(200000)
      ->Unit(benchmark::kNanosecond);
  benchmark::RegisterBenchmark("BM_FuzzyMatchPlainScan",
                               [&](benchmark::State& state) { BM_FuzzyMatchPlainScan(state, corpora); })
      ->Arg(5000)
      ->Arg(50000)
      ->Arg(200000)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_LoadVocabulary", [&](benchmark::State& state) { BM_LoadVocabulary(state, corpora); })
      ->Arg(5000)
      ->Arg(50000)
      ->Arg(200000)
      ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
