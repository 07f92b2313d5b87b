/*
 * Builds the default voice settings from the QZ_VOICE macros and answers questions about their
 * download items. An item left unset keeps its place in the array but is not usable.
 */
#include "voice/voice_settings.h"

namespace qz::voice {
namespace {

const std::string kBuildPath = "/ggml-org/whisper.cpp/releases/download/b5454/";
const std::string kSilencePath = "/ggml-org/whisper-vad/resolve/main/";

DownloadItem make_item(const std::string& folder_url, const std::string& file, const char* sha256,
                       std::uint32_t size_mb) {
  // An empty file name leaves the whole address empty, so usable() is false whatever the digest.
  return {.url = file.empty() ? std::string() : folder_url + file, .sha256 = sha256, .size_mb = size_mb};
}

}  // namespace

std::string DownloadItem::file_name() const {
  // "/a/b.bin" gives "b.bin", "/a/" gives an empty name, and text without a slash is returned
  // whole.
  const auto slash = url.rfind('/');
  return slash == std::string::npos ? url : url.substr(slash + 1);
}

// Only the digest's length is tested, not its digits.
bool DownloadItem::usable() const { return !file_name().empty() && sha256.size() == 64; }

const DownloadItem& item(const VoiceSettings& settings, VoiceItem which) {
  // The enumerator's value is the index: cuda_model is 3, the fourth item.
  return settings.items[static_cast<std::size_t>(which)];
}

VoiceSettings built_in_voice_settings() {
  const std::string code_host = QZ_VOICE_CODE_HOST;
  const std::string hub = QZ_VOICE_MODEL_HUB;
  const std::string model_path = "/" + std::string(QZ_VOICE_MODEL_OWNER) + "/whisper.cpp/resolve/main/";
  VoiceSettings s;
  // Must stay in the order of VoiceItem, or item() returns another file's address and digest.
  s.items = {
      make_item(code_host + kBuildPath, QZ_VOICE_CPU_BUILD_FILE, QZ_VOICE_CPU_BUILD_SHA256, QZ_VOICE_CPU_BUILD_SIZE_MB),
      make_item(code_host + kBuildPath, QZ_VOICE_CUDA_BUILD_FILE, QZ_VOICE_CUDA_BUILD_SHA256, QZ_VOICE_CUDA_BUILD_SIZE_MB),
      make_item(hub + model_path, QZ_VOICE_CPU_MODEL_FILE, QZ_VOICE_CPU_MODEL_SHA256, QZ_VOICE_CPU_MODEL_SIZE_MB),
      make_item(hub + model_path, QZ_VOICE_CUDA_MODEL_FILE, QZ_VOICE_CUDA_MODEL_SHA256, QZ_VOICE_CUDA_MODEL_SIZE_MB),
      make_item(hub + kSilencePath, QZ_VOICE_SILENCE_MODEL_FILE, QZ_VOICE_SILENCE_MODEL_SHA256,
                QZ_VOICE_SILENCE_MODEL_SIZE_MB),
  };
  // Each prefix ends in a slash because the file name is appended directly.
  s.mirror_prefixes = {code_host + "/" + QZ_VOICE_MIRROR_REPO + "/releases/download/voice/",
                       std::string(QZ_VOICE_SITE_HOST) + "/updates/voice/"};
  s.code_host = code_host;
  s.site_host = QZ_VOICE_SITE_HOST;
#ifdef _WIN32
  s.server_program = "whisper-server.exe";
#else
  s.server_program = "whisper-server";
#endif
  return s;
}

}  // namespace qz::voice
