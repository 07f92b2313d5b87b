/*
 * Turns a model directory into a tokenizer and an ONNX Runtime session whose declared tensors have
 * been checked, and keeps one such model in the registry's slot. A lookup passes the failure flag,
 * then the slot under its lock, and loads from disk only when the slot holds nothing that fits the
 * wanted width. The kind of an error decides what follows: unavailable goes back to the caller and
 * leaves the next call free to load again, while any other kind sets the flag, after which lookups
 * give null. Helpers on the way must therefore keep the kind intact.
 */
#include "search/embedding_model.h"
#include "search/loaded_model.h"

#include <limits>

#include "common/file_bytes.h"
#include "common/log_line.h"
#include "common/utf8.h"
#include "platform/memory_release.h"
#include "platform/system_info.h"
#include "search/ort_api.h"

namespace qz::search {
namespace {

constexpr std::uint64_t kDefaultMaxLength = 512;

// Lists the session's inputs or outputs in its own order. A failure to get the count, a name or
// the type info ends the whole listing; an entry whose element type or shape cannot be had stays
// in the list, without is_tensor being set here, and is left for check_model_io to judge.
Result<std::vector<DeclaredTensor>> declared_tensors(OrtSession* session, OrtAllocator* allocator, bool inputs) {
  const OrtApi* a = ort::api();
  std::size_t count = 0;
  std::string error = ort::take_error(inputs ? a->SessionGetInputCount(session, &count)
                                             : a->SessionGetOutputCount(session, &count));
  if (!error.empty()) return Error{error};
  std::vector<DeclaredTensor> tensors(count);
  for (std::size_t i = 0; i < count; ++i) {
    DeclaredTensor& tensor = tensors[i];
    char* name = nullptr;
    error = ort::take_error(inputs ? a->SessionGetInputName(session, i, allocator, &name)
                                   : a->SessionGetOutputName(session, i, allocator, &name));
    if (!error.empty()) return Error{error};
    tensor.name = name;
    // The runtime took the name's memory from this allocator, so it must go back to the same one,
    // and only after tensor.name has been filled from it.
    ort::take_error(a->AllocatorFree(allocator, name));
    OrtTypeInfo* raw_info = nullptr;
    error = ort::take_error(inputs ? a->SessionGetInputTypeInfo(session, i, &raw_info)
                                   : a->SessionGetOutputTypeInfo(session, i, &raw_info));
    if (!error.empty()) return Error{error};
    ort::TypeInfoPtr info(raw_info);
    const OrtTensorTypeAndShapeInfo* shape = nullptr;
    // A sequence or map type gives a null shape without an error, hence both tests. The shape
    // belongs to `info` and must not be used after it is gone.
    if (!ort::take_error(a->CastTypeInfoToTensorInfo(info.get(), &shape)).empty() || shape == nullptr) continue;
    std::size_t rank = 0;
    if (!ort::take_error(a->GetTensorElementType(shape, &tensor.element)).empty() ||
        !ort::take_error(a->GetDimensionsCount(shape, &rank)).empty()) {
      continue;
    }
    tensor.dims.resize(rank);
    // An open dimension is reported as -1, which is why the checks further down treat negative
    // sizes as open.
    tensor.is_tensor = ort::take_error(a->GetDimensions(shape, tensor.dims.data(), rank)).empty();
  }
  return tensors;
}

Error unreadable(const std::filesystem::path& path, const Error& error) {
  return Error{"не читается " + path.string() + ": " + error.message, error.kind};
}

// A model file's whole text: the error names the file, of the kind unavailable when it is there
// but cannot be read now.
Result<std::string> model_file_text(const std::filesystem::path& path) {
  auto text = read_file_if_present(path);
  if (!text) return unreadable(path, text.error());
  if (!*text) return Error{"не читается " + path.string(), ErrorKind::not_found};
  return std::move(**text);
}

// The runtime's own failure does not tell why a file or a thread could not be had; when the
// model file cannot be opened either, the failure is taken as the shortage's and passes.
Error passing_or(const std::filesystem::path& model_path, const std::string& error) {
  // The callback asks to stop at the first piece: what counts is whether the file can be opened,
  // not its contents.
  const auto opened = read_file_in_pieces(model_path, [](std::string_view) { return false; });
  if (!opened && opened.error().kind == ErrorKind::unavailable) return unreadable(model_path, opened.error());
  return Error{error};
}

// A model that loads but cannot serve the engines; passing, so the files are tried again.
Error refused(const std::string& reason) {
  return Error{"модель векторов не подходит: " + reason, ErrorKind::unavailable};
}

// A width of 0 is an engine without vectors, which any model serves.
bool fits(const EmbeddingModel& model, std::uint64_t width) { return width == 0 || model.io.hidden == width; }

Error width_refused(const EmbeddingModel& model, std::uint64_t width) {
  return refused("её векторы длины " + std::to_string(model.io.hidden) + ", а у движка " + std::to_string(width));
}

// A batch dimension of one, fixed or left open.
bool batch_of_one(std::int64_t dim) { return dim == 1 || dim < 0; }

Result<ort::SessionOptionsPtr> session_options() {
  const OrtApi* a = ort::api();
  OrtSessionOptions* raw = nullptr;
  std::string error = ort::take_error(a->CreateSessionOptions(&raw));
  if (!error.empty()) return Error{error};
  // Owned from here on, so that the error returns in the loop release the options.
  ort::SessionOptionsPtr options(raw);
  const auto processors = platform::processor_count();
  // Without prepacking the session keeps no rearranged copies of the weights, and without memory
  // patterns it plans no blocks per input shape. Without spinning, waiting threads block rather
  // than use the processor, and without constant folding constant subgraphs stay in the graph.
  for (OrtStatus* status : {a->SetIntraOpNumThreads(raw, intra_op_threads(processors.value_or(0))),
                            a->AddSessionConfigEntry(raw, "session.disable_prepacking", "1"),
                            a->DisableMemPattern(raw),
                            a->AddSessionConfigEntry(raw, "session.intra_op.allow_spinning", "0"),
                            a->AddSessionConfigEntry(raw, "optimization.disable_specified_optimizers",
                                                     "ConstantFolding")}) {
    error = ort::take_error(status);
    if (!error.empty()) return Error{error};
  }
  return options;
}

}  // namespace

// Inputs are matched by name, in any order, while only the first output is looked at. Inputs
// input_ids and attention_mask of [-1, -1] with an output of [-1, -1, 384] pass and give hidden =
// 384 without type ids.
Result<ModelIo> check_model_io(const std::vector<DeclaredTensor>& inputs, const std::vector<DeclaredTensor>& outputs) {
  ModelIo io;
  bool ids = false;
  bool mask = false;
  for (const DeclaredTensor& input : inputs) {
    if (input.name == "input_ids") {
      ids = true;
    } else if (input.name == "attention_mask") {
      mask = true;
    } else if (input.name == "token_type_ids") {
      io.with_type_ids = true;
    } else {
      return Error{"модель ждёт неизвестный вход " + input.name};
    }
    // The length may be fixed or open, but not zero: [-1, -1] and [1, 512] pass, [8, 128] does
    // not.
    if (!input.is_tensor || input.element != ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64 || input.dims.size() != 2 ||
        !batch_of_one(input.dims[0]) || input.dims[1] == 0) {
      return Error{"вход " + input.name + " не тензор int64 [1, n]"};
    }
  }
  if (!ids || !mask) return Error{"модель не принимает input_ids и attention_mask"};
  if (outputs.empty()) return Error{"у модели нет выходов"};
  const DeclaredTensor& states = outputs.front();
  // Unlike the first two dimensions, the last must be fixed, since it becomes the vector width
  // that is compared with the engine's.
  if (!states.is_tensor || states.element != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT || states.dims.size() != 3 ||
      !batch_of_one(states.dims[0]) || states.dims[1] == 0 || states.dims[2] <= 0) {
    return Error{"выход " + states.name + " не тензор float [1, n, H]"};
  }
  io.hidden = static_cast<std::size_t>(states.dims[2]);
  return io;
}

EmbeddingModel::~EmbeddingModel() { ort::api()->ReleaseSession(session); }

std::uint64_t max_length_from_config(const Json& config) {
  std::optional<std::uint64_t> length;
  if (config.is_object()) {
    for (const char* key : {"model_max_length", "max_length"}) {
      const auto it = config.find(key);
      // Negative, fractional or quoted values, and integers beyond 64 bits, which the parser keeps
      // as floating point, are skipped rather than refused. With such a model_max_length and a
      // max_length of 256 the result is 256.
      if (it == config.end() || !it->is_number_unsigned()) continue;
      const auto value = it->get<std::uint64_t>();
      length = length ? std::min(*length, value) : value;
    }
  }
  return length.value_or(kDefaultMaxLength);
}

int intra_op_threads(unsigned processors) {
  if (processors == 0) return 2;
  // The test keeps the unsigned subtraction from wrapping: one processor would otherwise end up
  // with 4 threads. As written, 1 gives 1, 4 gives 2 and 16 gives 4.
  const unsigned spare = processors < 2 ? 0 : processors - 2;
  return static_cast<int>(std::min(std::max(spare, 1u), 4u));
}

Result<std::shared_ptr<EmbeddingModel>> load_embedding_model(const std::filesystem::path& dir) {
  // Must come first: the other runtime calls here go through this pointer, which is null when the
  // library is older than the headers.
  if (ort::api() == nullptr) return Error{"ONNX Runtime не предоставляет API версии " + std::to_string(ORT_API_VERSION)};
  const auto tokenizer_text = model_file_text(dir / "tokenizer.json");
  if (!tokenizer_text) return tokenizer_text.error();
  if (!is_valid_utf8(*tokenizer_text)) return Error{"tokenizer.json не в UTF-8"};
  auto tokenizer = Tokenizer::from_json_text(*tokenizer_text);
  if (!tokenizer) return Error{"tokenizer.json: " + tokenizer.error().message};

  const auto config_text = model_file_text(dir / "tokenizer_config.json");
  if (!config_text) return config_text.error();
  const auto config = parse_json_text(*config_text);
  if (!config) return Error{"tokenizer_config.json: неверный JSON"};
  const std::uint64_t max_length = max_length_from_config(*config);
  // Replaces whatever truncation tokenizer.json itself declares; padding is switched off below for
  // the same reason, so an encoding is no longer than its text needs.
  TruncationSettings truncation;
  truncation.max_length = static_cast<std::size_t>(std::min<std::uint64_t>(max_length, SIZE_MAX));
  truncation.stride = 0;
  truncation.strategy = TruncationStrategy::kLongestFirst;
  truncation.direction = TruncationDirection::kRight;
  if (auto set = tokenizer->set_truncation(truncation); !set) return Error{"усечение: " + set.error().message};
  tokenizer->disable_padding();

  auto options = session_options();
  if (!options) return options.error();
  const auto model_path = dir / "model_optimized.onnx";
  // Asked before the runtime opens the file, so that a missing model and one that cannot be read
  // now give different errors.
  const auto present = is_present_file(model_path);
  if (!present) return unreadable(model_path, present.error());
  if (!*present) return Error{"нет файла модели " + model_path.string()};
  auto env = ort::shared_env();
  if (!env) return passing_or(model_path, env.error().message);
  const OrtApi* a = ort::api();
  OrtSession* session = nullptr;
  std::string error = ort::take_error(a->CreateSession(*env, model_path.c_str(), options->get(), &session));
  if (!error.empty()) return passing_or(model_path, error);
  // Nothing owns the session until EmbeddingModel is constructed, so each early return from here
  // on has to call this first.
  auto release_session = [&] { a->ReleaseSession(session); };
  OrtAllocator* allocator = nullptr;
  error = ort::take_error(a->GetAllocatorWithDefaultOptions(&allocator));
  if (!error.empty()) {
    release_session();
    return Error{error};
  }
  auto inputs = declared_tensors(session, allocator, true);
  // When the inputs failed, their error is carried over into `outputs`, so the one test below
  // covers both listings.
  auto outputs = inputs ? declared_tensors(session, allocator, false) : Result<std::vector<DeclaredTensor>>(inputs.error());
  if (!outputs) {
    release_session();
    return outputs.error();
  }
  options->reset();
  auto io = check_model_io(*inputs, *outputs);
  if (!io) {
    release_session();
    // Wrapping the message through refused() makes the error unavailable; returned as it is, it
    // could end loading for good.
    return refused(io.error().message);
  }
  auto names = [](const std::vector<DeclaredTensor>& tensors) {
    std::vector<std::string> out;
    for (const DeclaredTensor& tensor : tensors) out.push_back(tensor.name);
    return out;
  };
  // When the last holder lets go (after an idle release, usually), the heap's freed pages go back
  // to the system: the allocator would otherwise keep most of the model resident.
  return std::shared_ptr<EmbeddingModel>(
      new EmbeddingModel(std::move(*tokenizer), session, names(*inputs), names(*outputs), *io),
      [](EmbeddingModel* model) {
        // The destructor releases the session, so the delete has to precede the call that hands
        // freed pages back.
        delete model;
        platform::return_free_heap_memory();
      });
}

ModelLookup get_embedding_model(EngineRegistry& registry, std::uint64_t width) {
  if (registry.model_failed.load(std::memory_order_relaxed)) return ModelLookup(nullptr);
  ModelSlot& slot = *registry.model_slot;
  // Held through the whole load, so callers arriving meanwhile wait and then find the model in the
  // slot instead of loading a second one.
  std::lock_guard guard(slot.lock);
  if (slot.loaded) {
    if (fits(*slot.loaded->model, width)) {
      slot.loaded->last_use = std::chrono::steady_clock::now();
      return slot.loaded->model;
    }
    // Only the slot's reference is dropped; a caller still using the old model keeps it alive. The
    // slot stays empty if the load below fails or gives the wrong width.
    slot.loaded.reset();  // the files may hold another model by now
  }
  auto model = load_embedding_model(registry.law_data_dir / "model");
  if (!model) {
    if (model.error().kind == ErrorKind::unavailable) return model.error();
    log_line("модель векторов не загрузилась, поиск только по словам: " + model.error().message);
    registry.model_failed.store(true, std::memory_order_relaxed);
    return ModelLookup(nullptr);
  }
  // Tested before the slot is filled: with 384-float vectors and a width of 768 the new model is
  // dropped here, and the next call reads the files again.
  if (!fits(**model, width)) return width_refused(**model, width);
  slot.loaded = LoadedModel{*model, std::chrono::steady_clock::now()};
  return *model;
}

}  // namespace qz::search
