#include "voice_fixture.h"

#include <stdlib.h>
#include <zip.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "common/sha256.h"
#include "voice/package_unpack.h"
#include "voice/speech_server.h"
#include "voice/voice_package.h"
#include "voice/voice_status.h"

namespace qz::testing {

void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("zip_open failed");
  for (const auto& e : entries) {
    zip_source_t* source = zip_source_buffer(archive, e.bytes.data(), e.bytes.size(), 0);
    const zip_int64_t index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
    if (index < 0) throw std::runtime_error("zip_file_add failed for " + e.name);
    zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, e.unix_mode << 16);
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_text(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void VoiceTest::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qz-voice-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = std::filesystem::canonical(pattern);
  voice_ = root_ / "data" / "voice";
  std::filesystem::create_directories(voice_);
  fake_log_ = root_ / "fake-server.jsonl";
  setenv("QZ_APP_ROOT", root_.c_str(), 1);
  unsetenv("QZ_FAKE_WHISPER_SCRIPT");

  settings_ = voice::built_in_voice_settings();
  for (auto& item : settings_.items) item = {};
  settings_.mirror_prefixes = {"http://127.0.0.1:1/mirror/", "http://127.0.0.1:1/site/"};
  settings_.code_host = "https://code.example";
  settings_.site_host = "https://site.example";
  settings_.read_timeout = std::chrono::seconds(1);
  settings_.retry_pause = std::chrono::milliseconds(20);
  settings_.start_timeout = std::chrono::seconds(20);
  settings_.ready_poll = std::chrono::milliseconds(20);
  settings_.reaper_delay = std::chrono::milliseconds(0);
  apply_settings();
  voice::set_voice_event_sink([this](std::string_view event, const Json& payload) {
    if (event != "voice") return;
    std::lock_guard lock(lock_);
    statuses_.emplace_back(payload.at(0).get<std::string>(), payload.at(1).get<std::string>());
  });
}

void VoiceTest::TearDown() {
  voice::stop_voice_servers();
  voice::set_voice_event_sink(nullptr);
  voice::override_voice_settings(voice::built_in_voice_settings());
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

void VoiceTest::apply_settings() { voice::override_voice_settings(settings_); }

std::vector<std::pair<std::string, std::string>> VoiceTest::statuses() const {
  std::lock_guard lock(lock_);
  return statuses_;
}

std::vector<std::string> VoiceTest::log_entries() const {
  std::vector<std::string> entries;
  std::istringstream in(read_text(voice_ / "voice.log"));
  for (std::string line; std::getline(in, line);) entries.push_back(line.substr(line.find(' ') + 1));
  return entries;
}

void VoiceTest::install_fake_package(bool gpu) {
  const std::string server = read_text(QZ_FAKE_WHISPER_SERVER);
  const std::filesystem::path archive = root_ / (gpu ? "cuda-build.zip" : "cpu-build.zip");
  write_zip(archive, {{"build/", "", 040755}, {"build/whisper-server", server, 0100755}, {"build/README", "fake"}});
  const std::string archive_sha = sha256_hex(read_text(archive));
  auto& build = settings_.items[static_cast<std::size_t>(gpu ? voice::VoiceItem::cuda_build : voice::VoiceItem::cpu_build)];
  build = {.url = "http://127.0.0.1:1/builds/" + archive.filename().string(), .sha256 = archive_sha, .size_mb = 1};
  const auto unpacked = voice::unpack_build(archive, archive_sha, voice::engine_dir(gpu), "whisper-server");
  if (!unpacked) throw std::runtime_error("unpack failed: " + unpacked.error().message);

  const auto model = [&](voice::VoiceItem which, const std::string& name) {
    const std::string bytes = "model " + name;
    write_text(voice_ / name, bytes);
    settings_.items[static_cast<std::size_t>(which)] = {.url = "http://127.0.0.1:1/models/" + name,
                                                        .sha256 = sha256_hex(bytes), .size_mb = 1};
  };
  model(gpu ? voice::VoiceItem::cuda_model : voice::VoiceItem::cpu_model, gpu ? "medium.bin" : "small.bin");
  model(voice::VoiceItem::silence_model, "silero.bin");
  apply_settings();
}

void VoiceTest::script_fake_server(nlohmann::json script) {
  if (!script.contains("log")) script["log"] = fake_log_.string();
  const auto path = root_ / "fake-script.json";
  write_text(path, script.dump());
  setenv("QZ_FAKE_WHISPER_SCRIPT", path.c_str(), 1);
}

std::vector<nlohmann::json> VoiceTest::fake_events(const std::string& kind, const std::filesystem::path& log) const {
  std::vector<nlohmann::json> events;
  std::istringstream in(read_text(log.empty() ? fake_log_ : log));
  for (std::string line; std::getline(in, line);) {
    const auto event = nlohmann::json::parse(line, nullptr, false);
    if (event.is_object() && event.value("event", "") == kind) events.push_back(event);
  }
  return events;
}

}  // namespace qz::testing
