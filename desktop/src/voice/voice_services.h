#pragma once
// VoiceServices: the owner of voice input's threads; a VoiceInput holds one. Every voice job (the
// start-up reaper, the idle watchdog, package checks, captures, recording ends, server starts,
// warm-ups, engine switches, recognition requests, the routes' tasks and device probes) runs on a
// thread started here with a stop token; stop() asks them all to stop and waits for them, so the tests and the
// program's exit can end voice work. A job's pauses and waits end early once a stop is asked.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>

namespace qz::voice {

class VoiceServices {
 public:
  VoiceServices() = default;
  // Stops every job and waits for all of them.
  ~VoiceServices();
  VoiceServices(const VoiceServices&) = delete;
  VoiceServices& operator=(const VoiceServices&) = delete;

  // Starts `job` on a thread of its own named `name` (15 bytes at most are kept). What the job
  // throws is written to the voice log. False when no thread could be started, or while a stop
  // is under way.
  template <class Job>
  bool start(std::string_view name, Job job) {
    // Held by pointer, so jobs that own move-only things (channel ends) fit a std::function.
    auto held = std::make_shared<Job>(std::move(job));
    return start_job(name, [held](std::stop_token stop) { (*held)(std::move(stop)); });
  }

  // Runs `task` on a thread of its own; the future gives its result or rethrows what it threw,
  // and is broken when no thread could be started.
  template <class Task>
  std::future<std::invoke_result_t<Task&, std::stop_token>> run(std::string_view name, Task task) {
    using Value = std::invoke_result_t<Task&, std::stop_token>;
    std::packaged_task<Value(std::stop_token)> packaged(std::move(task));
    auto future = packaged.get_future();
    start(name, std::move(packaged));
    return future;
  }

  // Asks every job to stop and waits until they have ended, or until `wait` has passed: a job
  // still running then (one inside a call that cannot be cut short) is left to end by itself and
  // waited for by the next stop. Returns whether every job ended. Jobs may be started again
  // afterwards.
  bool stop(std::chrono::milliseconds wait = std::chrono::milliseconds::max());

  // The jobs that have not ended yet.
  std::size_t running() const;

 private:
  struct Job {
    std::jthread thread;
    std::shared_ptr<bool> ended;  // under lock_
  };

  bool start_job(std::string_view name, std::function<void(std::stop_token)> job);
  bool all_ended_locked() const;
  // Takes the jobs that have ended out of the list; the lock is held.
  std::list<Job> take_ended_locked();

  mutable std::mutex lock_;
  std::condition_variable job_ended_;
  std::list<Job> jobs_;
  bool stopping_ = false;
};

}  // namespace qz::voice
