#pragma once
// The voice vocabulary of the law data: `voice.json` (words in order, the recognition prompt,
// stock phrases, correction limits), `vocab.json` (word counts) and `known.fst` (the known-word
// set), read from the law data's `voice` folder. Loading is all or nothing.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "state/known_set_reader.h"
#include "voice/fuzzy_key_index.h"
#include "voice/order_entry.h"

namespace qz::voice {

inline constexpr std::uint64_t kDefaultMinLen = 4;
inline constexpr double kDefaultMinSim = 0.85;

class VoiceVocabulary {
 public:
  // Nothing when a file is missing or unreadable or breaks its format.
  static std::optional<VoiceVocabulary> load(const std::filesystem::path& folder);
  static std::optional<VoiceVocabulary> parse(std::string_view voice_json, std::string_view vocab_json,
                                              std::string known_set_bytes);

  const std::string& prompt() const { return prompt_; }
  const std::vector<std::string>& hallucinations() const { return hallucinations_; }
  std::uint64_t min_len() const { return min_len_; }
  double min_sim() const { return min_sim_; }

  std::span<const OrderEntry> order_entries() const { return entries_; }
  // The word of a phonetic key, or null.
  const std::string* word_of_key(std::u32string_view key) const;
  // The length of the longest phonetic key, in characters.
  std::size_t longest_key() const { return longest_key_; }
  // The word of the best fuzzy match of a phonetic key, or null.
  const std::string* fuzzy_match(std::u32string_view key) const;

  bool has_count(std::string_view word) const { return counts_.find(word) != counts_.end(); }
  // Whether the known-word set holds these exact bytes.
  bool is_known(std::string_view word) const { return known_.contains(word); }

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::u32string_view s) const { return std::hash<std::u32string_view>{}(s); }
  };

  explicit VoiceVocabulary(KnownSet known) : known_(std::move(known)) {}

  std::string prompt_;
  std::vector<std::string> hallucinations_;
  std::uint64_t min_len_ = kDefaultMinLen;
  double min_sim_ = kDefaultMinSim;
  std::vector<OrderEntry> entries_;
  std::size_t longest_key_ = 0;
  std::unordered_map<std::u32string, std::size_t, KeyHash, std::equal_to<>> entry_of_key_;
  std::unordered_map<std::string, std::uint64_t, TextHash, std::equal_to<>> counts_;
  KnownSet known_;
  FuzzyKeyIndex fuzzy_;
};

}  // namespace qz::voice
