#include "search/ort_api.h"

#include <mutex>

namespace qz::search::ort {
namespace {

void discard_log(void*, OrtLoggingLevel, const char*, const char*, const char*, const char*) {}

}  // namespace

const OrtApi* api() {
  static const OrtApi* table = OrtGetApiBase()->GetApi(ORT_API_VERSION);
  return table;
}

std::string take_error(OrtStatus* status) {
  if (status == nullptr) return {};
  std::string message = api()->GetErrorMessage(status);
  api()->ReleaseStatus(status);
  return message.empty() ? "ошибка ONNX Runtime" : message;
}

Result<OrtEnv*> shared_env() {
  // Process-wide: ONNX Runtime allows one environment per process. The lock stays so that a
  // failed creation is tried again with the next session, as no model failure is remembered.
  static std::mutex lock;
  static OrtEnv* env = nullptr;  // kept until the process ends
  std::lock_guard guard(lock);
  if (env != nullptr) return env;
  OrtEnv* made = nullptr;
  std::string error =
      take_error(api()->CreateEnvWithCustomLogger(discard_log, nullptr, ORT_LOGGING_LEVEL_VERBOSE, "default", &made));
  if (!error.empty()) return Error{error};
  error = take_error(api()->EnableTelemetryEvents(made));
  if (!error.empty()) {
    api()->ReleaseEnv(made);
    return Error{error};
  }
  env = made;
  return env;
}

}  // namespace qz::search::ort
