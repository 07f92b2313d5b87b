// The real program on the sample data (32-wide engines) with a model that does not fit them: each
// search answers 503 with the reason and a line on standard error, and the next one reads the
// model files again, so a fitting model put in their place serves it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "common/json_text.h"
#include "support/eventually.h"
#include "support/file_text.h"
#include "support/raw_http.h"
#include "support/running_server.h"

namespace qz::testing {
namespace {

namespace fs = std::filesystem;

// Throws when the variable is unset, so a run without its sample data fails with the variable's
// name instead of being passed over.
fs::path folder_of(const char* variable) {
  const char* dir = std::getenv(variable);
  if (dir == nullptr) throw std::runtime_error(std::string(variable) + " is not set");
  return dir;
}

// Removes the old model first, because a recursive copy without an overwrite option fails on files
// that already exist, and leftovers of the previous model could mix with the new one.
void put_model(const fs::path& law, const fs::path& model) {
  fs::remove_all(law / "model");
  fs::copy(model, law / "model", fs::copy_options::recursive);
}

TEST(ModelFit, AModelThatDoesNotFitTheEnginesIsRefusedAtEverySearchUntilOneFits) {
  const fs::path sample = folder_of("QZ_SEARCH_SAMPLE");
  const fs::path variants = folder_of("QZ_MODEL_VARIANTS");
  TempDir dir;
  const fs::path law = dir.path() / "law";
  // Works on a copy, since put_model replaces the model folder and the sample is needed intact
  // later.
  fs::copy(sample, law, fs::copy_options::recursive);
  const fs::path log = dir.path() / "stderr.txt";
  const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(err, 0);
  RunningServer server({.law_data_dir = law, .app_root = dir.path() / "root", .stderr_fd = err});
  // The test needs this descriptor only to start the server, and reads the log through its path
  // afterwards.
  close(err);

  const std::string search = "/ui/search?q=" + percent_encode("кража");
  const std::string rules = "/v1/rules/search?q=" + percent_encode("оскорбление");
  // The first model is refused for the inputs it takes, the second for its vector length of 16
  // against the engines' 32.
  const struct {
    const char* model;
    std::string reason;
  } cases[] = {
      {"only_ids", "модель векторов не подходит: модель не принимает input_ids и attention_mask"},
      {"good", "модель векторов не подходит: её векторы длины 16, а у движка 32"},
  };
  for (const auto& c : cases) {
    put_model(law, variants / c.model / "model");
    // The first target comes again at the end to show that a refusal is repeated after earlier
    // failures and that both routes give the same reason.
    for (const std::string& target : {search, rules, search}) {
      const auto r = http_request(server.port(), "GET", target);
      EXPECT_EQ(r.status, 503) << c.model << " " << target << ": " << r.body;
      const Json detail = {{"detail", c.reason}};
      EXPECT_EQ(parse_json_text(r.body).value_or(Json()), detail) << c.model << " " << target;
    }
    const std::string line = "local server: search: " + c.reason + "\n";
    // The server writes the log on its own, so the line may arrive after the response and has to
    // be waited for.
    EXPECT_TRUE(eventually([&] { return read_text(log).find(line) != std::string::npos; })) << read_text(log);
  }

  put_model(law, sample / "model");
  // A second server on the unchanged sample gives the expected bodies, which shows that the
  // earlier refusals left no trace in the answers.
  RunningServer untouched({.law_data_dir = sample, .app_root = dir.path() / "root-sample"});
  for (const std::string& target : {search, rules}) {
    const auto r = http_request(server.port(), "GET", target);
    EXPECT_EQ(r.status, 200) << target << ": " << r.body;
    EXPECT_EQ(r.body, http_request(untouched.port(), "GET", target).body) << target;
  }
  // Equal bodies would also match if both servers found nothing, so the result must not be an
  // empty list.
  EXPECT_NE(http_request(server.port(), "GET", search).body, "[]");
}

}  // namespace
}  // namespace qz::testing
