#pragma once
// A private sound server whose default source is a pipe, a feeder that writes audio into the pipe
// at the pace of real time, and Russian speech made by a speech synthesiser to feed it.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/child_process.h"

namespace qz::testing {

// A sound server with a pipe source named speech as its default source, started at once or by
// start(); stopped with the object. Its files are in `dir`; its home and runtime folder are
// `session_home` when given (an X session's, so that the programs of that session agree with
// it), else folders of its own in `dir`. Its clients never start a server of their own.
class PrivateSoundServer {
 public:
  enum Start { now, later };

  explicit PrivateSoundServer(const std::filesystem::path& dir, Start when = now,
                              const std::filesystem::path& session_home = {});
  ~PrivateSoundServer();
  PrivateSoundServer(const PrivateSoundServer&) = delete;
  PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

  void start();
  // Waits until the server answers and makes the pipe its default source.
  bool ready();
  // Stops the server's process (SIGSTOP), as a sound server that hangs would be; thaw() lets it
  // go on (the destructor does too).
  void freeze();
  void thaw();
  // Puts the server's variables into this process, so that the audio library finds it.
  void export_to_this_process() const;

  const std::filesystem::path& fifo() const { return fifo_; }
  std::filesystem::path log() const { return dir_ / "server.log"; }
  // HOME, XDG_RUNTIME_DIR and the sound server's own variables, for a client.
  std::vector<std::pair<std::string, std::string>> env() const;
  // The sound server's own variables only, for a client that has the session's HOME and
  // XDG_RUNTIME_DIR already.
  const std::vector<std::pair<std::string, std::string>>& pulse_env() const { return pulse_env_; }

 private:
  std::filesystem::path dir_;
  std::filesystem::path fifo_;
  std::filesystem::path home_;
  std::filesystem::path socket_;
  std::vector<std::pair<std::string, std::string>> pulse_env_;
  ChildProcess server_;
};

// Writes 16 kHz 16-bit mono audio into the pipe in 20 ms pieces at the pace of real time, the
// speech and then half a second of silence over and over, until destroyed. Pieces the pipe has
// no room for are dropped, as a microphone would lose them.
class RealTimeFeeder {
 public:
  RealTimeFeeder(const std::filesystem::path& fifo, std::string speech);
  ~RealTimeFeeder();
  RealTimeFeeder(const RealTimeFeeder&) = delete;
  RealTimeFeeder& operator=(const RealTimeFeeder&) = delete;

  bool open_ok() const { return fd_ >= 0; }
  // The 20 ms pieces offered so far, and how many make one round of speech and silence.
  std::size_t pieces() const { return pieces_; }
  std::size_t round_pieces() const { return round_pieces_; }

 private:
  int fd_ = -1;
  std::size_t round_pieces_ = 0;
  std::atomic<std::size_t> pieces_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// "Проверка микрофона. Штраф за превышение скорости." as raw 16 kHz 16-bit mono samples, made in
// `dir`; empty when the synthesiser or the converter failed.
std::string russian_speech(const std::filesystem::path& dir);

}  // namespace qz::testing
