/*
 * Loads the voice vocabulary and answers lookups by phonetic key. load reads the three files and
 * parse checks them, fills a local object and returns it only when the required parts are sound.
 * Words live in entries_, while the key map holds positions in it, so exact and fuzzy lookups end
 * at the same entries.
 */
#include "voice/vocabulary.h"

#include <algorithm>

#include "common/file_bytes.h"
#include "common/json_text.h"
#include "voice/phonetic_key.h"
#include "voice/unicode_chars.h"

namespace qz::voice {
namespace {

// One item that is not a string refuses the whole list, so a caller does not get a shortened one.
std::optional<std::vector<std::string>> strings_of(const Json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const Json& item : value) {
    if (!item.is_string()) return std::nullopt;
    out.push_back(item.get<std::string>());
  }
  return out;
}

const Json* member(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::optional<VoiceVocabulary> VoiceVocabulary::load(const std::filesystem::path& folder) {
  const auto voice_json = read_file_bytes(folder / "voice.json");
  const auto vocab_json = read_file_bytes(folder / "vocab.json");
  auto known = read_file_bytes(folder / "known.fst");
  if (!voice_json || !vocab_json || !known) return std::nullopt;
  return parse(*voice_json, *vocab_json, std::move(*known));
}

std::optional<VoiceVocabulary> VoiceVocabulary::parse(std::string_view voice_json, std::string_view vocab_json,
                                                      std::string known_set_bytes) {
  const auto settings = parse_json_text(voice_json);
  const auto counts = parse_json_text(vocab_json);
  auto known = KnownSet::from_bytes(std::move(known_set_bytes));
  if (!settings || !counts || !counts->is_object() || !known) return std::nullopt;
  const Json* order_value = member(*settings, "order");
  const auto order = order_value ? strings_of(*order_value) : std::nullopt;
  // The word list is required: settings that are no object, or a list with a wrong item, end the
  // load here.
  if (!order) return std::nullopt;

  VoiceVocabulary vocabulary(std::move(known).value());
  vocabulary.counts_.reserve(counts->size());
  for (const auto& [word, count] : counts->items()) {
    // A negative, fractional or non-numeric count refuses the whole vocabulary.
    if (!count.is_number_unsigned()) return std::nullopt;
    vocabulary.counts_.emplace(word, count.get<std::uint64_t>());
  }

  vocabulary.entry_of_key_.reserve(order->size());
  for (const std::string& word : *order) {
    std::u32string key = phonetic_key(to_code_points(word));
    // When words share a key, the first sets the position and the last sets the word: for A, B, C
    // where A and C have one key, entries_ becomes C, B.
    const auto [it, added] = vocabulary.entry_of_key_.try_emplace(std::move(key), vocabulary.entries_.size());
    if (added) {
      vocabulary.longest_key_ = std::max(vocabulary.longest_key_, it->first.size());
      vocabulary.entries_.push_back(OrderEntry{it->first, word, 0});
    } else {
      vocabulary.entries_[it->second].word = word;
    }
  }
  // Counts are filled in a second pass because a later word may have replaced an earlier one in
  // its entry. A word without a count keeps 0.
  for (OrderEntry& entry : vocabulary.entries_) {
    const auto count = vocabulary.counts_.find(entry.word);
    if (count != vocabulary.counts_.end()) entry.count = count->second;
  }

  // From here on the settings are optional: one that is missing or of the wrong type keeps its
  // default and does not fail the load.
  if (const Json* prompt = member(*settings, "prompt"); prompt && prompt->is_string()) {
    vocabulary.prompt_ = prompt->get<std::string>();
  }
  if (const Json* phrases = member(*settings, "hallucinations")) {
    vocabulary.hallucinations_ = strings_of(*phrases).value_or(std::vector<std::string>{});
  }
  if (const Json* min_len = member(*settings, "min_len"); min_len && min_len->is_number_unsigned()) {
    vocabulary.min_len_ = min_len->get<std::uint64_t>();
  }
  if (const Json* min_sim = member(*settings, "min_sim"); min_sim && min_sim->is_number()) {
    vocabulary.min_sim_ = min_sim->get<double>();
  }
  // Built last, since it needs the final entries and the similarity limit just read; built
  // earlier, it would work with the default limit.
  vocabulary.fuzzy_ = FuzzyKeyIndex(vocabulary.entries_, vocabulary.min_sim_);
  return vocabulary;
}

const std::string* VoiceVocabulary::word_of_key(std::u32string_view key) const {
  const auto it = entry_of_key_.find(key);
  // The pointer reaches into entries_, so it is good only as long as the vocabulary's entries are.
  return it == entry_of_key_.end() ? nullptr : &entries_[it->second].word;
}

const std::string* VoiceVocabulary::fuzzy_match(std::u32string_view key) const {
  // The index answers with a position and not a word, so it must be given the same entries it was
  // built from.
  const auto at = fuzzy_.best_match(entries_, key);
  return at ? &entries_[*at].word : nullptr;
}

}  // namespace qz::voice
