// The embedding model over generated model folders, broken ones included.
#include "search/embedding_model.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <barrier>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "search/loaded_model.h"

namespace qz::search {
namespace {

// Gives the path of one generated model folder. A failure alone would not stop the calling test,
// and there is no usable path to return, so without the variable the whole test program is
// aborted.
std::filesystem::path variant(const std::string& name) {
  const char* dir = std::getenv("QZ_MODEL_VARIANTS");
  if (dir == nullptr) {
    ADD_FAILURE() << "QZ_MODEL_VARIANTS is not set";
    std::abort();
  }
  return std::filesystem::path(dir) / name;
}

// Returns null for any failure and drops the error; tests that look at the reason call
// load_embedding_model themselves.
std::shared_ptr<EmbeddingModel> load(const std::string& name) {
  auto model = load_embedding_model(variant(name) / "model");
  if (!model) return nullptr;
  return *model;
}

// Sums in double, which keeps rounding far below the 1e-5 that callers allow.
double length(const std::vector<float>& v) {
  double s = 0;
  for (float x : v) s += double(x) * x;
  return std::sqrt(s);
}

TEST(EmbeddingSettings, MaxLengthAndThreads) {
  // Only a non-negative integer that fits 64 bits counts as a limit; a string, 512.0, null or a
  // larger number is passed over. A bad member does not spoil the other, so -1 beside 7 gives 7,
  // and when neither is usable the limit is 512.
  const std::vector<std::pair<const char*, std::uint64_t>> configs = {
      {"{}", 512},
      {"[1]", 512},
      {"\"x\"", 512},
      {R"({"model_max_length":512,"max_length":128})", 128},
      {R"({"max_length":256})", 256},
      {R"({"model_max_length":100000000000000000000})", 512},
      {R"({"model_max_length":18446744073709551615})", 18446744073709551615u},
      {R"({"max_length":"128"})", 512},
      {R"({"model_max_length":512.0})", 512},
      {R"({"model_max_length":-1,"max_length":7})", 7},
      {R"({"model_max_length":null})", 512},
  };
  for (const auto& [text, want] : configs) EXPECT_EQ(max_length_from_config(Json::parse(text)), want) << text;
  // Two processors are left free and the result is held between 1 and 4: 3 gives 1, 5 gives 3, 64
  // gives 4. A count of 0, which the standard library reports when it does not know, gives 2.
  const std::vector<std::pair<unsigned, int>> threads = {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 3}, {6, 4}, {8, 4}, {64, 4}, {0, 2}};
  for (const auto& [p, t] : threads) EXPECT_EQ(intra_op_threads(p), t) << p;
}

TEST(EmbeddingModel, UnitVectorsOfTheHiddenSize) {
  auto model = load("good");
  ASSERT_TRUE(model);
  EXPECT_EQ(model->input_names, (std::vector<std::string>{"input_ids", "attention_mask", "token_type_ids"}));
  const auto a = embed_text(*model, "незаконное ношение оружия");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->size(), 16u);
  // With vectors of length 1, the dot product of two of them is their cosine.
  EXPECT_NEAR(length(*a), 1.0, 1e-5);
  EXPECT_EQ(embed_text(*model, "незаконное ношение оружия"), a);  // bit for bit
  EXPECT_NE(embed_text(*model, "кража"), a);
  const auto empty = embed_text(*model, "");  // the special tokens alone
  ASSERT_TRUE(empty);
  EXPECT_NEAR(length(*empty), 1.0, 1e-5);
}

TEST(EmbeddingModel, ModelVariants) {
  struct Case {
    const char* name;
    bool loads;
    bool refused;  // a passing failure: the files are tried again
  };
  const std::vector<Case> cases = {
      {"no_type_ids", true, false},  // two inputs
      {"only_ids", false, true},     // would be given two inputs for one
      {"int_output", false, true},
      {"config_array", true, false},
      {"no_config", false, false},   // no default for a missing file
      {"broken_onnx", false, false},
      {"no_onnx", false, false},
      {"bad_tokenizer", false, false},
  };
  for (const auto& c : cases) {
    auto model = load_embedding_model(variant(c.name) / "model");
    ASSERT_EQ(model.ok(), c.loads) << c.name;
    if (!model) {
      // A model whose inputs or outputs do not fit fails as unavailable; missing or broken files
      // fail with another kind. The difference matters to the model slot, which tries again only
      // after the first sort.
      EXPECT_EQ(model.error().kind == ErrorKind::unavailable, c.refused) << c.name;
      continue;
    }
    // A failed embedding becomes an empty vector here, so it is reported as size 0 under the
    // variant's name.
    EXPECT_EQ(embed_text(**model, "кража").value_or(std::vector<float>()).size(), 16u) << c.name;
  }
  EXPECT_EQ(load_embedding_model(variant("only_ids") / "model").error().message,
            "модель векторов не подходит: модель не принимает input_ids и attention_mask");
  const auto missing = load_embedding_model(variant("no_onnx") / "model");
  EXPECT_NE(missing.error().message.find("model_optimized.onnx"), std::string::npos);

  auto zero = load("zero_states");
  ASSERT_TRUE(zero);
  // All-zero states have no length to divide by; the vector must stay zero and not turn into NaN.
  EXPECT_EQ(embed_text(*zero, "кража"), std::vector<float>(16, 0.0f));
}

TEST(EmbeddingModel, DeclaredInputsAndOutputsChecked) {
  constexpr auto kInt = ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64;
  constexpr auto kFloat = ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
  // In a shape, -1 is a dimension left open by the model. The batch dimension may be open or 1,
  // and a fixed batch of 2 is refused.
  const DeclaredTensor ids{"input_ids", true, kInt, {-1, -1}};
  const DeclaredTensor mask{"attention_mask", true, kInt, {1, -1}};
  const DeclaredTensor types{"token_type_ids", true, kInt, {-1, -1}};
  const DeclaredTensor states{"last_hidden_state", true, kFloat, {-1, -1, 16}};
  struct Case {
    const char* what;
    std::vector<DeclaredTensor> inputs;
    std::vector<DeclaredTensor> outputs;
    bool ok;
    bool with_type_ids;
  };
  // Inputs are matched by name, so their order is free and token_type_ids may be absent, but an
  // unknown name is refused. Of the outputs the first one counts: it must be a float tensor of
  // rank 3 with a fixed last dimension, which becomes the hidden size. A pooled output may
  // therefore follow the states but not precede them.
  const std::vector<Case> cases = {
      {"three inputs", {ids, mask, types}, {states}, true, true},
      {"two inputs, any order", {mask, ids}, {states, {"pooled", true, kFloat, {-1, 16}}}, true, false},
      {"only ids", {ids}, {states}, false, false},
      {"unknown input", {ids, mask, {"position_ids", true, kInt, {1, -1}}}, {states}, false, false},
      {"float input", {ids, {"attention_mask", true, kFloat, {1, -1}}}, {states}, false, false},
      {"batch of two", {{"input_ids", true, kInt, {2, -1}}, mask}, {states}, false, false},
      {"input of rank 1", {{"input_ids", true, kInt, {-1}}, mask}, {states}, false, false},
      {"input not a tensor", {{"input_ids", false, kInt, {}}, mask}, {states}, false, false},
      {"no outputs", {ids, mask}, {}, false, false},
      {"integer states", {ids, mask}, {{"last_hidden_state", true, kInt, {1, -1, 16}}}, false, false},
      {"already pooled", {ids, mask}, {{"pooled", true, kFloat, {1, 16}}}, false, false},
      {"open H", {ids, mask}, {{"last_hidden_state", true, kFloat, {1, -1, -1}}}, false, false},
      {"states second", {ids, mask}, {{"pooled", true, kFloat, {1, 16}}, states}, false, false},
  };
  for (const auto& c : cases) {
    const auto io = check_model_io(c.inputs, c.outputs);
    ASSERT_EQ(io.ok(), c.ok) << c.what;
    if (!io) continue;
    EXPECT_EQ(io->with_type_ids, c.with_type_ids) << c.what;
    EXPECT_EQ(io->hidden, 16u) << c.what;
  }
}

TEST(EmbeddingModel, ConfigLimitReplacesTheTokenizersOwnSettings) {
  auto model = load("short_limit");  // L = 5; the file asks for left truncation to 3 and padding to 64
  ASSERT_TRUE(model);
  const auto enc = model->tokenizer.encode("убийство кража грабёж разбой побои", true);
  ASSERT_TRUE(enc);
  EXPECT_EQ(enc->ids.size(), 5u);
  // Equal vectors show that the end of the text is cut: the first three words are what remains of
  // the five. Truncation from the left, as the file asks, would keep the last words.
  EXPECT_EQ(embed_text(*model, "убийство кража грабёж разбой побои"), embed_text(*model, "убийство кража грабёж"));
  // Three ids, not 64: the padding set in the file is off as well.
  EXPECT_EQ(model->tokenizer.encode("кража", true)->ids.size(), 3u);
}

TEST(ModelSlotUse, FailureSwitchesVectorsOffWithOneLine) {
  EngineRegistry registry(variant("no_config"), std::make_shared<ModelSlot>());
  ::testing::internal::CaptureStderr();
  // The call succeeds and holds a null model, so a search can go on by words alone.
  EXPECT_FALSE(get_embedding_model(registry).value());
  const std::string line = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(line.rfind("модель векторов не загрузилась, поиск только по словам: ", 0), 0u) << line;
  EXPECT_EQ(line.back(), '\n');
  // This failure is a lasting one: once the flag is set, the calls below give nothing and write no
  // second line.
  EXPECT_TRUE(registry.model_failed.load());
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(get_embedding_model(registry).value());
  EXPECT_FALSE(embed_query(registry, "кража", 16).value());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// A model folder that a test may change: a copy of one variant's.
class ModelFolder {
 public:
  // The process id keeps test programs running side by side apart. Two folders within one process
  // would share the path, so only one may exist at a time.
  explicit ModelFolder(const std::string& name)
      : dir_(std::filesystem::temp_directory_path() / ("qz-model-" + std::to_string(getpid()))) {
    use(name);
  }
  ~ModelFolder() { std::filesystem::remove_all(dir_); }
  void use(const std::string& name) {
    // The old model goes first, so that no file of the previous variant is left among the new
    // ones. dir_ keeps its path, which a registry may already hold.
    std::filesystem::remove_all(dir_ / "model");
    std::filesystem::create_directories(dir_);
    std::filesystem::copy(variant(name) / "model", dir_ / "model", std::filesystem::copy_options::recursive);
  }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

TEST(ModelSlotUse, AModelThatDoesNotFitIsRefusedAndTheFilesAreTriedAgain) {
  ModelFolder folder("only_ids");
  EngineRegistry registry(folder.dir(), std::make_shared<ModelSlot>());
  // True when the call fails as unavailable and leaves no trace: no lasting failure is noted and
  // the slot is empty. That state is what lets the next call read the files again.
  const auto refused = [&](std::uint64_t width) {
    const auto got = embed_query(registry, "кража", width);
    return !got && got.error().kind == ErrorKind::unavailable && !registry.model_failed.load() &&
           !registry.model_slot->loaded;
  };
  EXPECT_TRUE(refused(16));  // its declared inputs
  folder.use("good");        // 16 wide
  EXPECT_TRUE(refused(32));
  // The model itself is sound now, so the message names both widths instead of an unfit input.
  EXPECT_EQ(embed_query(registry, "кража", 32).error().message,
            "модель векторов не подходит: её векторы длины 16, а у движка 32");
  EXPECT_EQ(embed_query(registry, "кража", 16).value().value_or(std::vector<float>()).size(), 16u);
  // Width 0 stands for an engine without vectors and puts no demand on the model.
  EXPECT_EQ(embed_query(registry, "кража", 0).value().value_or(std::vector<float>()).size(), 16u);  // no vectors
  // A model kept for one engine is let go for an engine of another width.
  EXPECT_TRUE(refused(32));
  // The refusal above emptied the slot, so the model is loaded once more here.
  EXPECT_TRUE(get_embedding_model(registry, 16).value());
}

TEST(ModelSlotUse, ConcurrentLoadsShareAndIdleReleaseSparesHolders) {
  EngineRegistry registry(variant("good"), std::make_shared<ModelSlot>());
  // The barrier releases the four threads together so that their calls can overlap; equal pointers
  // afterwards mean that they all got one shared model.
  std::barrier start(4);
  std::vector<std::shared_ptr<EmbeddingModel>> got(4);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      // Each thread writes its own element, and the vector is read only after the joins, so it
      // needs no lock.
      got[i] = get_embedding_model(registry).value();
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_TRUE(got[0]);
  for (const auto& m : got) EXPECT_EQ(m, got[0]);

  ModelSlot& slot = *registry.model_slot;
  std::chrono::steady_clock::time_point last_use;
  {
    std::lock_guard guard(slot.lock);
    last_use = slot.loaded->last_use;
  }
  // The time is passed in, so nothing has to wait. After exactly 180 seconds of idling the model
  // is kept; it is released only beyond that.
  release_idle_model(slot, last_use + std::chrono::seconds(180));
  EXPECT_TRUE(slot.loaded);
  release_idle_model(slot, last_use + std::chrono::seconds(181));
  EXPECT_FALSE(slot.loaded);
  // A search still holding the released model finishes with it; the next call loads anew.
  EXPECT_TRUE(embed_text(*got[0], "кража"));
  const auto again = get_embedding_model(registry).value();
  ASSERT_TRUE(again);
  // got[0] still keeps the old model alive, so a new one cannot have taken its address and
  // comparing the pointers is conclusive.
  EXPECT_NE(again, got[0]);
  EXPECT_EQ(embed_text(*again, "кража"), embed_text(*got[0], "кража"));
}

}  // namespace
}  // namespace qz::search
