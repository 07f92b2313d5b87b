#pragma once
// Voice vocabularies built in memory for tests: the known-word set comes from the set writer.

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "state/known_set_writer.h"
#include "voice/vocabulary.h"

namespace qz::testing {

struct VocabularyFiles {
  std::vector<std::string> order;
  std::map<std::string, std::uint64_t> counts;
  std::vector<std::string> known;
  nlohmann::json settings = nlohmann::json::object();  // voice.json keys beside `order`

  std::string voice_json() const {
    nlohmann::json out = settings;
    out["order"] = order;
    return out.dump();
  }
  std::string vocab_json() const { return nlohmann::json(counts).dump(); }
  std::string known_fst() const {
    std::vector<std::string> keys = known;
    std::sort(keys.begin(), keys.end());
    return known_set_bytes(keys).value();
  }
  std::optional<voice::VoiceVocabulary> parse() const {
    return voice::VoiceVocabulary::parse(voice_json(), vocab_json(), known_fst());
  }
};

}  // namespace qz::testing
