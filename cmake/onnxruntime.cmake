# ONNX Runtime: the shared library and C API headers that scripts/setup.sh unpacks into QZ_DEPS_DIR.
set(QZ_ORT_DIR "${QZ_DEPS_DIR}/onnxruntime")
find_library(QZ_ORT_LIBRARY NAMES onnxruntime PATHS "${QZ_ORT_DIR}/lib" NO_DEFAULT_PATH)
find_path(QZ_ORT_INCLUDE_DIR onnxruntime_c_api.h PATHS "${QZ_ORT_DIR}/include" NO_DEFAULT_PATH)
if(NOT QZ_ORT_LIBRARY OR NOT QZ_ORT_INCLUDE_DIR)
  message(FATAL_ERROR "ONNX Runtime not found under ${QZ_ORT_DIR}: run scripts/setup.sh")
endif()
add_library(onnxruntime::onnxruntime SHARED IMPORTED GLOBAL)
set_target_properties(onnxruntime::onnxruntime PROPERTIES
  IMPORTED_LOCATION "${QZ_ORT_LIBRARY}"
  IMPORTED_SONAME "libonnxruntime.so.1"
  INTERFACE_INCLUDE_DIRECTORIES "${QZ_ORT_INCLUDE_DIR}")
# Executables find the library through their rpath, wherever the build tree lies.
set(CMAKE_BUILD_RPATH "${QZ_ORT_DIR}/lib")
