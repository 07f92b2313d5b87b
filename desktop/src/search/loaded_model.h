#pragma once
// The parts of a loaded embedding model.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <onnxruntime_c_api.h>

#include "common/result.h"
#include "search/tokenizer/tokenizer.h"

namespace qz::search {

// What the declared inputs and first output allow, checked once at load: 64-bit integer inputs
// [1, n] named input_ids, attention_mask and optionally token_type_ids; a float output [1, n, H].
struct ModelIo {
  bool with_type_ids = false;  // token_type_ids is declared, so n zeros go in as a third input
  std::size_t hidden = 0;      // H, the last dimension of the first output
};

// A declared input or output of the session; dims of -1 are left open by the model.
struct DeclaredTensor {
  std::string name;
  bool is_tensor = false;
  ONNXTensorElementDataType element = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
  std::vector<std::int64_t> dims;
};

// The verdict on a model's declared inputs and outputs (outputs in declared order).
Result<ModelIo> check_model_io(const std::vector<DeclaredTensor>& inputs, const std::vector<DeclaredTensor>& outputs);

// A loaded model: the tokenizer, read-only and shared without a lock, and the session, used
// under its own lock. Destroyed with the last reference.
class EmbeddingModel {
 public:
  EmbeddingModel(Tokenizer tok, OrtSession* s, std::vector<std::string> inputs, std::vector<std::string> outputs,
                 ModelIo checked_io)
      : tokenizer(std::move(tok)),
        session(s),
        input_names(std::move(inputs)),
        output_names(std::move(outputs)),
        io(checked_io) {}
  ~EmbeddingModel();
  EmbeddingModel(const EmbeddingModel&) = delete;
  EmbeddingModel& operator=(const EmbeddingModel&) = delete;

  const Tokenizer tokenizer;
  std::mutex session_lock;  // one run at a time
  OrtSession* const session;
  const std::vector<std::string> input_names;   // in the model's declared order
  const std::vector<std::string> output_names;
  const ModelIo io;
};

}  // namespace qz::search
