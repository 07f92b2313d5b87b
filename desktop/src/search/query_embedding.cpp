/*
 * Turns a question into a unit-length vector with the embedding model. embed_query gets the model
 * and strips noise words, embed_text tokenizes the text and runs the session, and pool_output
 * averages the output rows that the attention mask selects. Failures in the last two give no
 * value, while an error in getting the model is passed on as an error.
 */
#include <algorithm>
#include <cmath>

#include "search/embedding_model.h"
#include "search/loaded_model.h"
#include "search/ort_api.h"
#include "search/search_meta.h"
#include "search/words.h"

namespace qz::search {
namespace {

// The pooled, unit-length vector of the first output, or nothing when its last dimension is
// not the H checked at load or it holds fewer than n rows. Its element type was checked at load
// and the session runs on the CPU only, so the data is read in place.
std::optional<std::vector<float>> pool_output(OrtValue* output, std::size_t hidden, const std::vector<std::int64_t>& mask) {
  const OrtApi* a = ort::api();
  OrtTensorTypeAndShapeInfo* raw_shape = nullptr;
  if (!ort::take_error(a->GetTensorTypeAndShape(output, &raw_shape)).empty()) return std::nullopt;
  ort::TensorInfoPtr shape(raw_shape);
  std::size_t rank = 0;
  if (!ort::take_error(a->GetDimensionsCount(shape.get(), &rank)).empty() || rank == 0) return std::nullopt;
  std::vector<std::int64_t> dims(rank);
  if (!ort::take_error(a->GetDimensions(shape.get(), dims.data(), rank)).empty()) return std::nullopt;
  std::int64_t elements = 1;
  for (auto d : dims) {
    // The product of the dimensions is checked for overflow, since the bounds test below relies on
    // it.
    if (d < 0 || __builtin_mul_overflow(elements, d, &elements)) return std::nullopt;
  }
  const auto h = static_cast<std::int64_t>(hidden);
  const auto n = static_cast<std::int64_t>(mask.size());
  std::int64_t needed = 0;
  // The pooling loop reads up to n rows of H floats: with 5 tokens and H = 4 the output must hold
  // at least 20 elements.
  if (dims.back() != h || __builtin_mul_overflow(n, h, &needed) || elements < needed) return std::nullopt;
  float* data = nullptr;
  if (!ort::take_error(a->GetTensorMutableData(output, reinterpret_cast<void**>(&data))).empty()) return std::nullopt;

  const std::size_t width = hidden;
  std::vector<float> sum(width, 0.0f);
  float count = 0.0f;
  // Rows with mask 0 are left out of both sum and count. Rows (1, 2) and (3, 6) with mask 1 sum to
  // (4, 8), average to (2, 4) and scale to about (0.447, 0.894).
  for (std::size_t i = 0; i < mask.size(); ++i) {
    if (mask[i] == 0) continue;
    count = count + 1.0f;
    const float* row = data + i * width;
    for (std::size_t j = 0; j < width; ++j) sum[j] = sum[j] + row[j];
  }
  // With no row selected the floor avoids dividing by zero; the sum stays all zeros and the
  // scaling below is skipped.
  const float divisor = std::max(count, 1e-9f);
  for (float& v : sum) v = v / divisor;
  float s = 0.0f;
  for (float v : sum) s = s + v * v;
  if (s > 0) {
    const float length = std::sqrt(s);
    for (float& v : sum) v = v / length;
  }
  return sum;
}

}  // namespace

std::optional<std::vector<float>> embed_text(EmbeddingModel& model, std::string_view text) {
  auto encoding = model.tokenizer.encode(text, true);
  if (!encoding) return std::nullopt;
  std::vector<std::int64_t> ids(encoding->ids.begin(), encoding->ids.end());
  std::vector<std::int64_t> mask(encoding->attention_mask.begin(), encoding->attention_mask.end());
  // Pooling reads this copy, not the buffer lent to the runtime as a tensor.
  std::vector<std::int64_t> pooling_mask = mask;
  std::vector<std::int64_t> type_ids(ids.size(), 0);
  if (ids.empty() || mask.size() != ids.size()) return std::nullopt;

  const OrtApi* a = ort::api();
  // Held until return, so it covers pooling as well as the run.
  std::lock_guard guard(model.session_lock);
  const bool with_types = model.io.with_type_ids;
  OrtMemoryInfo* raw_memory = nullptr;
  if (!ort::take_error(a->CreateMemoryInfo("Cpu", OrtDeviceAllocator, 0, OrtMemTypeDefault, &raw_memory)).empty()) {
    return std::nullopt;
  }
  ort::MemoryInfoPtr memory(raw_memory);
  const std::int64_t shape[2] = {1, static_cast<std::int64_t>(ids.size())};
  std::vector<ort::ValuePtr> inputs;
  // The tensors borrow these buffers without copying, so the vectors must outlive them and must
  // not be resized. type_ids comes last so that the break drops only it.
  for (auto* buffer : {&ids, &mask, &type_ids}) {
    if (buffer == &type_ids && !with_types) break;
    OrtValue* value = nullptr;
    if (!ort::take_error(a->CreateTensorWithDataAsOrtValue(memory.get(), buffer->data(), buffer->size() * sizeof(std::int64_t),
                                                           shape, 2, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, &value))
             .empty()) {
      return std::nullopt;
    }
    inputs.emplace_back(value);
  }
  // Same order as the buffers above; Run takes its count from input_values, so the third name is
  // ignored when there are no type ids.
  const char* input_names[3] = {"input_ids", "attention_mask", "token_type_ids"};
  std::vector<const OrtValue*> input_values;
  for (const auto& v : inputs) input_values.push_back(v.get());
  std::vector<const char*> output_names;
  for (const auto& name : model.output_names) output_names.push_back(name.c_str());
  // Null entries make the runtime allocate the outputs itself.
  std::vector<OrtValue*> outputs(output_names.size(), nullptr);
  const std::string error =
      ort::take_error(a->Run(model.session, nullptr, input_names, input_values.data(), input_values.size(),
                             output_names.data(), output_names.size(), outputs.data()));
  // Owned before the error check, so that every output is released on each return path.
  std::vector<ort::ValuePtr> owned;
  for (OrtValue* v : outputs) owned.emplace_back(v);
  if (!error.empty() || owned.empty() || !owned.front()) return std::nullopt;
  return pool_output(owned.front().get(), model.io.hidden, pooling_mask);
}

QueryVector embed_query(EngineRegistry& registry, std::string_view question, std::uint64_t width) {
  const auto model = get_embedding_model(registry, width);
  if (!model) return model.error();
  // No model and no error means no vector, which callers can tell apart from a failure to get the
  // model.
  if (!*model) return QueryVector(std::nullopt);
  const SearchMeta* meta = registry.search_config->meta();
  // Without a search configuration the question is embedded unchanged.
  const std::string text = meta != nullptr ? strip_noise_words(*meta, question) : std::string(question);
  return embed_text(**model, text);
}

}  // namespace qz::search
