#pragma once
// A fresh application root per test (QZ_APP_ROOT) with its voice folder, short waits, a voice
// input of the test's own with its events collected, and the fake speech server scripted.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_voice_package.h"
#include "support/file_text.h"
#include "voice/voice_input.h"
#include "voice/voice_settings.h"

#include "support/eventually.h"

namespace qz::testing {

void write_text(const std::filesystem::path& path, const std::string& bytes);
// The fake speech server's logged events of one kind in its log, oldest first.
std::vector<nlohmann::json> fake_server_events(const std::filesystem::path& log, const std::string& kind);
// The voice statuses in a test program's status log (QZ_TEST_VOICE's status_log) as
// (status, message), oldest first.
std::vector<std::pair<std::string, std::string>> logged_statuses(const std::filesystem::path& log);

class VoiceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Builds the voice input afresh from settings_; the one before ends first, with its jobs and
  // speech servers.
  void apply_settings();
  voice::VoiceInput& input() { return *input_; }

  // The voice events received so far as (status, message).
  std::vector<std::pair<std::string, std::string>> statuses() const;
  void clear_statuses();
  // The voice log's entry texts, oldest first.
  std::vector<std::string> log_entries() const;

  // Makes the engine's package present without any download: the fake speech server unpacked from
  // an archive into its engine folder and small model files, all pinned in settings_.
  void install_fake_package(bool gpu);
  // Pins the engine's items in settings_ at a port nobody listens on: the build has the engine,
  // but nothing of it can be downloaded.
  void pin_unreachable_package(bool gpu);
  // Scripts the fake speech servers started from now on (their log goes to fake_log_ unless the
  // script names another).
  void script_fake_server(nlohmann::json script);
  // The fake server's logged events of one kind, oldest first, from fake_log_ or another log.
  std::vector<nlohmann::json> fake_events(const std::string& kind, const std::filesystem::path& log = {}) const;

  std::filesystem::path root_;
  std::filesystem::path voice_;
  std::filesystem::path fake_log_;
  voice::VoiceSettings settings_;
  std::unique_ptr<voice::VoiceInput> input_;

 private:
  mutable std::mutex lock_;
  std::vector<std::pair<std::string, std::string>> statuses_;
};

}  // namespace qz::testing
