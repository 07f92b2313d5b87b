#pragma once
// The ONNX Runtime C API table, the process-wide environment and small owning handles.

#include <memory>
#include <string>

#include <onnxruntime_c_api.h>

#include "common/result.h"

namespace qz::search::ort {

// The API table of the headers' version; null when the loaded library does not offer it.
const OrtApi* api();

// The text of a failed call's status (releasing it); empty for success.
std::string take_error(OrtStatus* status);

// The one environment of the process, made with the first session and kept to the end.
Result<OrtEnv*> shared_env();

struct ValueDeleter {
  void operator()(OrtValue* v) const { api()->ReleaseValue(v); }
};
struct MemoryInfoDeleter {
  void operator()(OrtMemoryInfo* m) const { api()->ReleaseMemoryInfo(m); }
};
struct TypeInfoDeleter {
  void operator()(OrtTypeInfo* t) const { api()->ReleaseTypeInfo(t); }
};
struct TensorInfoDeleter {
  void operator()(OrtTensorTypeAndShapeInfo* t) const { api()->ReleaseTensorTypeAndShapeInfo(t); }
};
struct SessionOptionsDeleter {
  void operator()(OrtSessionOptions* o) const { api()->ReleaseSessionOptions(o); }
};

using ValuePtr = std::unique_ptr<OrtValue, ValueDeleter>;
using MemoryInfoPtr = std::unique_ptr<OrtMemoryInfo, MemoryInfoDeleter>;
using TypeInfoPtr = std::unique_ptr<OrtTypeInfo, TypeInfoDeleter>;
using TensorInfoPtr = std::unique_ptr<OrtTensorTypeAndShapeInfo, TensorInfoDeleter>;
using SessionOptionsPtr = std::unique_ptr<OrtSessionOptions, SessionOptionsDeleter>;

}  // namespace qz::search::ort
