#pragma once
// The parts of a loaded embedding model.

#include <mutex>
#include <string>
#include <vector>

#include <onnxruntime_c_api.h>

#include "search/tokenizer/tokenizer.h"

namespace qz::search {

// A loaded model: the tokenizer, read-only and shared without a lock, and the session, used
// under its own lock. Destroyed with the last reference.
class EmbeddingModel {
 public:
  EmbeddingModel(Tokenizer tok, OrtSession* s, std::vector<std::string> inputs, std::vector<std::string> outputs)
      : tokenizer(std::move(tok)), session(s), input_names(std::move(inputs)), output_names(std::move(outputs)) {}
  ~EmbeddingModel();
  EmbeddingModel(const EmbeddingModel&) = delete;
  EmbeddingModel& operator=(const EmbeddingModel&) = delete;

  const Tokenizer tokenizer;
  std::mutex session_lock;  // one run at a time
  OrtSession* const session;
  const std::vector<std::string> input_names;   // in the model's declared order
  const std::vector<std::string> output_names;
};

}  // namespace qz::search
