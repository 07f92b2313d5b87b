/*
 * Gives a voice test its own application root and a voice input whose status events are collected.
 * SetUp() makes the folder, points the process at it, fills settings_ and builds the input through
 * apply_settings(). A test that changes settings_ later calls apply_settings() again; the two
 * package helpers do so themselves. The mutex lets a test read the statuses while the input may
 * still be adding to them.
 */
#include "voice_fixture.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/app_root.h"
#include "support/fake_services.h"

namespace qz::testing {

void write_text(const std::filesystem::path& path, const std::string& bytes) {
  // The temporary stream closes at the end of the statement, so the bytes have left its buffer
  // when the function returns.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<nlohmann::json> fake_server_events(const std::filesystem::path& log, const std::string& kind) {
  std::vector<nlohmann::json> events;
  std::istringstream in(read_text(log));
  for (std::string line; std::getline(in, line);) {
    // Parsing without exceptions turns a half-written line into a discarded value, which is no
    // object and is skipped. This lets a test poll the log while the server writes.
    const auto event = nlohmann::json::parse(line, nullptr, false);
    if (event.is_object() && event.value("event", "") == kind) events.push_back(event);
  }
  return events;
}

std::vector<std::pair<std::string, std::string>> logged_statuses(const std::filesystem::path& log) {
  std::vector<std::pair<std::string, std::string>> found;
  std::istringstream in(read_text(log));
  for (std::string line; std::getline(in, line);) {
    // The first tab separates status and message; later tabs stay in the message. Without a tab
    // the whole line is the status.
    const auto tab = line.find('\t');
    found.emplace_back(line.substr(0, tab), tab == std::string::npos ? "" : line.substr(tab + 1));
  }
  return found;
}

void VoiceTest::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qz-voice-XXXXXX").string();
  // mkdtemp() replaces the X letters in place, so pattern holds the real folder name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = std::filesystem::canonical(pattern);
  voice_ = root_ / "data" / "voice";
  std::filesystem::create_directories(voice_);
  fake_log_ = root_ / "fake-server.jsonl";
  // voice_log() is given no folder, so the process-wide root is what leads its entries into
  // voice_.
  platform::set_app_root_dir(root_);

  settings_ = voice::built_in_voice_settings();
  // Drops the built-in downloads: a test starts without a package and pins what it needs.
  for (auto& item : settings_.items) item = {};
  settings_.mirror_prefixes = {"http://127.0.0.1:1/mirror/", "http://127.0.0.1:1/site/"};
  settings_.code_host = "https://code.example";
  settings_.site_host = "https://site.example";
  settings_.read_timeout = std::chrono::seconds(1);
  settings_.retry_pause = std::chrono::milliseconds(20);
  settings_.start_timeout = std::chrono::seconds(20);
  settings_.ready_poll = std::chrono::milliseconds(20);
  settings_.reaper_delay = std::chrono::milliseconds(0);
  // No file there until a test scripts the fake server: it then listens at once.
  settings_.server_environment = {{"QZ_FAKE_WHISPER_SCRIPT", (root_ / "fake-script.json").string()}};
  apply_settings();
}

void VoiceTest::TearDown() {
  // The input goes first, so that its jobs and speech servers have ended before their files are
  // removed.
  input_.reset();
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

void VoiceTest::apply_settings() {
  // Assigning the new input directly would build it while the old one still ran on the same
  // folder.
  input_.reset();
  input_ = std::make_unique<voice::VoiceInput>(settings_, [this](std::string_view event, const Json& payload) {
    if (event != "voice") return;
    std::lock_guard lock(lock_);
    statuses_.emplace_back(payload.at(0).get<std::string>(), payload.at(1).get<std::string>());
  });
}

std::vector<std::pair<std::string, std::string>> VoiceTest::statuses() const {
  std::lock_guard lock(lock_);
  // Returns a copy made under the lock, so the caller can compare it while further events arrive.
  return statuses_;
}

void VoiceTest::clear_statuses() {
  std::lock_guard lock(lock_);
  statuses_.clear();
}

std::vector<std::string> VoiceTest::log_entries() const {
  std::vector<std::string> entries;
  std::istringstream in(read_text(voice_ / "voice.log"));
  // Drops the time stamp up to the first blank. In a line without a blank, npos + 1 wraps to 0 and
  // the line is kept whole.
  for (std::string line; std::getline(in, line);) entries.push_back(line.substr(line.find(' ') + 1));
  return entries;
}

void VoiceTest::install_fake_package(bool gpu) {
  voice::DigestCache unpacked;  // the voice input built next hashes the files again
  install_fake_voice_package(settings_, root_, gpu, QZ_FAKE_WHISPER_SERVER, unpacked);
  apply_settings();
}

void VoiceTest::pin_unreachable_package(bool gpu) {
  const std::string closed = "http://127.0.0.1:" + std::to_string(closed_port()) + "/";
  const auto pin = [&](voice::VoiceItem which, const std::string& name) {
    // 64 hex digits have the form of a SHA-256 digest; no file needs to match it, as nothing can
    // be fetched.
    settings_.items[static_cast<std::size_t>(which)] = {.url = closed + name, .sha256 = std::string(64, 'a'), .size_mb = 1};
  };
  pin(gpu ? voice::VoiceItem::cuda_build : voice::VoiceItem::cpu_build, gpu ? "cuda.zip" : "cpu.zip");
  pin(gpu ? voice::VoiceItem::cuda_model : voice::VoiceItem::cpu_model, gpu ? "medium.bin" : "small.bin");
  // Both engines use the silence model, so it is pinned whichever was asked for.
  pin(voice::VoiceItem::silence_model, "silero.bin");
  apply_settings();
}

void VoiceTest::script_fake_server(nlohmann::json script) {
  // The script is a copy, so adding the log path does not alter the caller's object.
  if (!script.contains("log")) script["log"] = fake_log_.string();
  write_text(root_ / "fake-script.json", script.dump());
}

std::vector<nlohmann::json> VoiceTest::fake_events(const std::string& kind, const std::filesystem::path& log) const {
  return fake_server_events(log.empty() ? fake_log_ : log, kind);
}

}  // namespace qz::testing
