/*
 * Runs each job on its own jthread and tracks its end with a shared flag that is set under the
 * lock. Ended jobs stay in the list until the next start or stop takes them out, and their threads
 * are joined once the lock is released.
 */
#include "voice/voice_services.h"

#include <exception>
#include <system_error>

#include "platform/thread_name.h"
#include "voice/voice_log.h"

namespace qz::voice {

VoiceServices::~VoiceServices() { stop(); }

bool VoiceServices::all_ended_locked() const {
  for (const Job& job : jobs_) {
    if (!*job.ended) return false;
  }
  return true;
}

std::list<VoiceServices::Job> VoiceServices::take_ended_locked() {
  std::list<Job> ended;
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    // The next position is taken first, because splice moves the node into the other list and `it`
    // would then go on from there.
    const auto next = std::next(it);
    if (*it->ended) ended.splice(ended.end(), jobs_, it);
    it = next;
  }
  return ended;
}

bool VoiceServices::start_job(std::string_view name, std::function<void(std::stop_token)> job) {
  // Declared before the guard, so it is destroyed after it and the joins happen without the lock.
  std::list<Job> ended;
  std::lock_guard held(lock_);
  if (stopping_) return false;
  ended = take_ended_locked();
  auto flag = std::make_shared<bool>(false);
  try {
    jobs_.push_back(Job{std::jthread([this, flag, name = std::string(name), job = std::move(job)](std::stop_token stop) {
                          platform::set_current_thread_name(name.c_str());
                          try {
                            job(std::move(stop));
                          } catch (const std::exception& e) {
                            voice_log("thread " + name + " failed: " + e.what());
                          } catch (...) {
                            voice_log("thread " + name + " failed");
                          }
                          // A job that ends at once waits here until start_job has put it in the
                          // list and released the lock.
                          std::lock_guard done(lock_);
                          *flag = true;
                          job_ended_.notify_all();
                        }),
                        flag});
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

// A job must not call this with the default wait: it would wait for its own end.
bool VoiceServices::stop(std::chrono::milliseconds wait) {
  std::list<Job> ended;
  bool all = true;
  {
    std::unique_lock held(lock_);
    stopping_ = true;
    for (Job& job : jobs_) job.thread.request_stop();
    const auto done = [this] { return all_ended_locked(); };
    // Adding the largest duration to the current time would overflow, so no limit means a plain
    // wait.
    if (wait == std::chrono::milliseconds::max()) {
      job_ended_.wait(held, done);
    } else {
      all = job_ended_.wait_for(held, wait, done);
    }
    ended = take_ended_locked();
    stopping_ = false;
  }
  return all;  // the ended jobs are joined here, outside the lock
}

std::size_t VoiceServices::running() const {
  std::lock_guard held(lock_);
  std::size_t count = 0;
  for (const Job& job : jobs_) count += *job.ended ? 0 : 1;
  return count;
}

}  // namespace qz::voice
