# The voice packages that the program downloads when local recognition is first used: per item
# its file name, approximate size in megabytes (10^6 bytes) and SHA-256, and the download hosts.
# An item without a file name or a digest is never downloaded or used, so local recognition needs
# every item of an engine set here. Passed to desktop/src/voice/voice_settings.cpp.
if(WIN32)
  set(qz_cpu_build_file "whisper-blas-bin-x64.zip")
  set(qz_cpu_build_size 22)
  set(qz_cuda_build_file "whisper-bin-win-cuda-12.4.0-x64.zip")
  set(qz_cuda_build_size 685)
else()
  # No Linux server build is published beside the Windows ones: these have no default.
  set(qz_cpu_build_file "")
  set(qz_cpu_build_size 0)
  set(qz_cuda_build_file "")
  set(qz_cuda_build_size 0)
endif()

set(QZ_VOICE_CPU_BUILD_FILE "${qz_cpu_build_file}" CACHE STRING "File name of the CPU speech-server build (a zip archive)")
set(QZ_VOICE_CPU_BUILD_SIZE_MB "${qz_cpu_build_size}" CACHE STRING "Approximate size of the CPU build, MB")
set(QZ_VOICE_CPU_BUILD_SHA256 "" CACHE STRING "SHA-256 of the CPU build")
set(QZ_VOICE_CUDA_BUILD_FILE "${qz_cuda_build_file}" CACHE STRING "File name of the CUDA speech-server build (a zip archive)")
set(QZ_VOICE_CUDA_BUILD_SIZE_MB "${qz_cuda_build_size}" CACHE STRING "Approximate size of the CUDA build, MB")
set(QZ_VOICE_CUDA_BUILD_SHA256 "" CACHE STRING "SHA-256 of the CUDA build")
set(QZ_VOICE_CPU_MODEL_FILE "ggml-small-q5_1.bin" CACHE STRING "File name of the CPU engine's speech model")
set(QZ_VOICE_CPU_MODEL_SIZE_MB 190 CACHE STRING "Approximate size of the CPU speech model, MB")
set(QZ_VOICE_CPU_MODEL_SHA256 "" CACHE STRING "SHA-256 of the CPU speech model")
set(QZ_VOICE_CUDA_MODEL_FILE "ggml-medium-q5_0.bin" CACHE STRING "File name of the CUDA engine's speech model")
set(QZ_VOICE_CUDA_MODEL_SIZE_MB 539 CACHE STRING "Approximate size of the CUDA speech model, MB")
set(QZ_VOICE_CUDA_MODEL_SHA256 "" CACHE STRING "SHA-256 of the CUDA speech model")
set(QZ_VOICE_SILENCE_MODEL_FILE "ggml-silero-v5.1.2.bin" CACHE STRING "File name of the silence model")
set(QZ_VOICE_SILENCE_MODEL_SIZE_MB 1 CACHE STRING "Approximate size of the silence model, MB")
set(QZ_VOICE_SILENCE_MODEL_SHA256 "" CACHE STRING "SHA-256 of the silence model")

set(QZ_VOICE_CODE_HOST "https://github.com" CACHE STRING "Code-hosting service of the speech-server releases and of the mirror")
set(QZ_VOICE_MODEL_HUB "https://huggingface.co" CACHE STRING "Model hub of the speech and silence models")
set(QZ_VOICE_MODEL_OWNER "ggerganov" CACHE STRING "Owner of the speech model repository on the model hub")
set(QZ_VOICE_MIRROR_REPO "zumbrix5/zumbrix5-desk" CACHE STRING "Account and repository of the mirror on the code-hosting service")

foreach(item CPU_BUILD CUDA_BUILD CPU_MODEL CUDA_MODEL SILENCE_MODEL)
  if(NOT "${QZ_VOICE_${item}_FILE}" MATCHES "^([A-Za-z0-9._-]+)?$")
    message(FATAL_ERROR "QZ_VOICE_${item}_FILE must be a plain file name: '${QZ_VOICE_${item}_FILE}'")
  endif()
  if(NOT "${QZ_VOICE_${item}_SIZE_MB}" MATCHES "^[0-9]+$")
    message(FATAL_ERROR "QZ_VOICE_${item}_SIZE_MB must be a whole number: '${QZ_VOICE_${item}_SIZE_MB}'")
  endif()
  string(LENGTH "${QZ_VOICE_${item}_SHA256}" qz_digest_length)
  if(NOT "${QZ_VOICE_${item}_SHA256}" MATCHES "^[0-9a-f]*$" OR NOT (qz_digest_length EQUAL 0 OR qz_digest_length EQUAL 64))
    message(FATAL_ERROR "QZ_VOICE_${item}_SHA256 must be empty or 64 lower-case hexadecimal digits")
  endif()
endforeach()
foreach(name QZ_VOICE_CODE_HOST QZ_VOICE_MODEL_HUB)
  if(NOT "${${name}}" MATCHES "^https?://[A-Za-z0-9.-]+(:[0-9]+)?$")
    message(FATAL_ERROR "${name} must be an http(s) address of a host only: '${${name}}'")
  endif()
endforeach()
if(NOT "${QZ_SITE_BASE}" MATCHES "^(https?://[A-Za-z0-9.-]+(:[0-9]+)?)")
  message(FATAL_ERROR "QZ_SITE_BASE must be an http(s) address")
endif()
set(QZ_VOICE_SITE_HOST "${CMAKE_MATCH_1}")

set(QZ_VOICE_PACKAGE_DEFINITIONS
  QZ_VOICE_CPU_BUILD_FILE="${QZ_VOICE_CPU_BUILD_FILE}" QZ_VOICE_CPU_BUILD_SIZE_MB=${QZ_VOICE_CPU_BUILD_SIZE_MB}
  QZ_VOICE_CPU_BUILD_SHA256="${QZ_VOICE_CPU_BUILD_SHA256}"
  QZ_VOICE_CUDA_BUILD_FILE="${QZ_VOICE_CUDA_BUILD_FILE}" QZ_VOICE_CUDA_BUILD_SIZE_MB=${QZ_VOICE_CUDA_BUILD_SIZE_MB}
  QZ_VOICE_CUDA_BUILD_SHA256="${QZ_VOICE_CUDA_BUILD_SHA256}"
  QZ_VOICE_CPU_MODEL_FILE="${QZ_VOICE_CPU_MODEL_FILE}" QZ_VOICE_CPU_MODEL_SIZE_MB=${QZ_VOICE_CPU_MODEL_SIZE_MB}
  QZ_VOICE_CPU_MODEL_SHA256="${QZ_VOICE_CPU_MODEL_SHA256}"
  QZ_VOICE_CUDA_MODEL_FILE="${QZ_VOICE_CUDA_MODEL_FILE}" QZ_VOICE_CUDA_MODEL_SIZE_MB=${QZ_VOICE_CUDA_MODEL_SIZE_MB}
  QZ_VOICE_CUDA_MODEL_SHA256="${QZ_VOICE_CUDA_MODEL_SHA256}"
  QZ_VOICE_SILENCE_MODEL_FILE="${QZ_VOICE_SILENCE_MODEL_FILE}" QZ_VOICE_SILENCE_MODEL_SIZE_MB=${QZ_VOICE_SILENCE_MODEL_SIZE_MB}
  QZ_VOICE_SILENCE_MODEL_SHA256="${QZ_VOICE_SILENCE_MODEL_SHA256}"
  QZ_VOICE_CODE_HOST="${QZ_VOICE_CODE_HOST}" QZ_VOICE_MODEL_HUB="${QZ_VOICE_MODEL_HUB}"
  QZ_VOICE_MODEL_OWNER="${QZ_VOICE_MODEL_OWNER}" QZ_VOICE_MIRROR_REPO="${QZ_VOICE_MIRROR_REPO}"
  QZ_VOICE_SITE_HOST="${QZ_VOICE_SITE_HOST}")
