// Stands in for the program in the test that kills it: pins the voice package that the test put
// into the voice folder of QZ_APP_ROOT, starts the CPU speech server on a short-lived thread,
// prints "up <port>" and waits to be killed.
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "common/file_bytes.h"
#include "common/json_text.h"
#include "common/sha256.h"
#include "state/settings.h"
#include "platform/app_root.h"
#include "voice/package_unpack.h"
#include "voice/speech_server.h"
#include "voice/voice_input.h"
#include "voice/voice_log.h"
#include "voice/voice_package.h"
#include "voice/voice_settings.h"

int main() {
  using namespace qz::voice;
  if (const auto root = qz::read_settings().app_root) qz::platform::set_app_root_dir(*root);
  VoiceSettings settings = built_in_voice_settings();
  const auto marker = qz::Json::parse(qz::read_file_bytes(install_marker(engine_dir(false))).value_or(""), nullptr, false);
  const auto pin = [](const std::string& name) {
    return DownloadItem{.url = "http://127.0.0.1:1/x/" + name,
                        .sha256 = qz::sha256_hex(qz::read_file_bytes(voice_dir() / name).value_or("")), .size_mb = 1};
  };
  settings.items[static_cast<std::size_t>(VoiceItem::cpu_build)] = {
      .url = "http://127.0.0.1:1/x/build.zip", .sha256 = marker.value("archive", ""), .size_mb = 1};
  settings.items[static_cast<std::size_t>(VoiceItem::cpu_model)] = pin("small.bin");
  settings.items[static_cast<std::size_t>(VoiceItem::silence_model)] = pin("silero.bin");
  settings.server_program = "whisper-server";
  settings.ready_poll = std::chrono::milliseconds(20);
  VoiceInput voice(settings);  // never ends: the test kills the process

  qz::Result<std::uint16_t> port = qz::Error{"not run"};
  std::thread([&port, &voice] { port = ensure_whisper_server(voice, false, {}); }).join();
  if (!port) {
    std::printf("failed %s\n", port.error().message.c_str());
    return 1;
  }
  std::printf("up %u\n", static_cast<unsigned>(*port));
  std::fflush(stdout);
  for (;;) pause();
}
