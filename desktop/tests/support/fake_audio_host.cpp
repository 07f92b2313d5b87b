/*
 * Plays an audio host from scripts, with its data in one State that the host, its devices and its
 * streams share. A device object carries only an id and looks its script up at each call. Opening
 * makes a stream state owned by both the host's list and the stream object; once started, it takes
 * blocks from deliver on the calling thread or from its own feeder thread. Where the host's lock
 * and a stream's lock are both held, the host's is taken first. Starts, closes and releases are
 * announced on one condition variable.
 */
#include "support/fake_audio_host.h"

#include <algorithm>
#include <stop_token>
#include <thread>

namespace qz::testing {

using platform::AudioFailure;
using platform::SampleBlock;

namespace {

// The span borrows the samples, so the block must outlive the handler call.
SampleBlock as_block(const FakeBlock& block) {
  return std::visit([](const auto& samples) -> SampleBlock { return std::span(samples); }, block);
}

Error failure_error(const FakeFailure& failure) { return platform::audio_error(failure.failure, failure.detail); }

}  // namespace

struct FakeStreamState {
  std::size_t device_id = 0;
  // A handler must not close its own stream or call back into the host: the first would lock this
  // mutex twice, the second could wait for a thread that holds the host's lock and waits for this
  // one.
  std::mutex lock;  // held while a block is handed over
  bool started = false;
  bool closed = false;
  bool gone = false;
  platform::BlockHandler handler;
  // Declared last so that it is destroyed first: the thread is joined while the handler and the
  // lock it uses still exist.
  std::jthread feeder;
};

struct FakeAudioHost::State {
  struct Entry {
    std::size_t id;
    FakeDevice script;
    // An unplugged device keeps its entry, so its open streams can still be matched by name and
    // its name can still be read.
    bool gone = false;
  };

  std::mutex lock;
  std::condition_variable changed;
  std::vector<Entry> devices;
  std::optional<std::size_t> default_id;
  // Ids are not reused when the list is replaced, so a device object from an older list finds
  // nothing instead of a newer device.
  std::size_t next_id = 1;
  bool listing_fails = false;
  bool starts_released = false;
  std::vector<std::shared_ptr<FakeStreamState>> streams;  // the open ones
  std::vector<platform::StreamConfig> opened;

  // Call with the host's lock held and drop the pointer before letting go of it, since set_devices
  // replaces the entries.
  Entry* find(std::size_t id) {
    for (auto& entry : devices) {
      if (entry.id == id) return &entry;
    }
    return nullptr;
  }

  // Call with the host's lock held. Devices sharing a name are counted together, and streams whose
  // device was dropped by set_devices are not counted.
  std::size_t started_count(const std::string& name) {
    std::size_t count = 0;
    for (const auto& stream : streams) {
      const Entry* entry = find(stream->device_id);
      std::lock_guard guard(stream->lock);
      if (entry && entry->script.name == name && stream->started && !stream->closed) ++count;
    }
    return count;
  }
};

namespace {

class FakeCaptureDevice : public platform::CaptureDevice {
 public:
  FakeCaptureDevice(std::shared_ptr<FakeAudioHost::State> state, std::size_t id) : state_(std::move(state)), id_(id) {}
  std::size_t id() const { return id_; }

 protected:
  Result<std::string> name_impl() const override {
    std::lock_guard guard(state_->lock);
    const auto* entry = state_->find(id_);
    if (!entry || entry->script.name_unreadable) return Error{"the name cannot be read"};
    return entry->script.name;
  }

  Result<platform::StreamConfig> default_input_config_impl() const override {
    std::lock_guard guard(state_->lock);
    const auto* entry = state_->find(id_);
    if (!entry || entry->gone) return platform::audio_error(AudioFailure::device_gone);
    if (entry->script.config_failure) return failure_error(*entry->script.config_failure);
    return entry->script.config;
  }

 private:
  std::shared_ptr<FakeAudioHost::State> state_;
  std::size_t id_;
};

class FakeStream : public platform::AudioStream {
 public:
  FakeStream(std::shared_ptr<FakeAudioHost::State> host, std::shared_ptr<FakeStreamState> stream)
      : host_(std::move(host)), stream_(std::move(stream)) {}
  ~FakeStream() override { close_impl(); }

 protected:
  Status start_impl() override {
    FakeDevice script;
    {
      std::unique_lock guard(host_->lock);
      const auto* entry = host_->find(stream_->device_id);
      if (!entry || entry->gone) return platform::audio_error(AudioFailure::device_gone_at_start);
      // Copied because the entry may be replaced once the lock is free, which already happens
      // while a held start waits.
      script = entry->script;
      if (script.start_holds) host_->changed.wait(guard, [&] { return host_->starts_released; });
      if (script.start_failure) return failure_error(*script.start_failure);
    }
    {
      std::lock_guard guard(stream_->lock);
      stream_->started = true;
      if (!script.feed.empty()) {
        // A raw pointer, since a shared one would form a cycle of state, thread and state. It
        // stays valid because close_impl joins the thread while the stream object still owns the
        // state.
        stream_->feeder = std::jthread([stream = stream_.get(), feed = script.feed, period = script.feed_period](std::stop_token stop) {
          std::mutex pause_lock;
          std::condition_variable_any pause;
          for (std::size_t next = 0;; ++next) {
            std::unique_lock pause_guard(pause_lock);
            // The predicate never holds, so this lasts the full period, spurious wake-ups
            // included, unless a stop request ends it early. The first block thus comes one period
            // after the start.
            pause.wait_for(pause_guard, stop, period, [] { return false; });
            if (stop.stop_requested()) return;
            std::lock_guard guard(stream->lock);
            if (stream->closed) return;
            // With three blocks in the feed, next = 4 picks index 4 % 3 = 1, the second. An
            // unplugged stream keeps counting without handing anything over.
            if (!stream->gone) stream->handler(as_block(feed[next % feed.size()]));
          }
        });
      }
    }
    // Waiters check the started flags under the host's lock; taking it here keeps them from
    // missing this change.
    { std::lock_guard guard(host_->lock); }
    host_->changed.notify_all();
    return ok_status();
  }

  void close_impl() override {
    std::jthread feeder;
    {
      std::lock_guard guard(stream_->lock);
      if (stream_->closed) return;
      stream_->closed = true;
      // Moved out so that the join happens without the lock; the feeder takes that lock for each
      // block, and joining under it could wait forever.
      feeder = std::move(stream_->feeder);
    }
    feeder = {};  // asks the feeder to stop and joins it
    {
      std::lock_guard guard(host_->lock);
      // Leaves the list only after the join, so when wait_for_all_closed succeeds no feeder is
      // still running a handler.
      std::erase(host_->streams, stream_);
    }
    host_->changed.notify_all();
  }

 private:
  std::shared_ptr<FakeAudioHost::State> host_;
  std::shared_ptr<FakeStreamState> stream_;
};

}  // namespace

FakeAudioHost::FakeAudioHost() : state_(std::make_shared<State>()) {}

// Lets threads stuck in a held start return; the state outlives the host through the shared
// pointers of its devices and streams.
FakeAudioHost::~FakeAudioHost() { release_starts(); }

void FakeAudioHost::set_devices(std::vector<FakeDevice> devices, std::optional<std::size_t> default_index) {
  std::lock_guard guard(state_->lock);
  state_->devices.clear();
  state_->default_id.reset();
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const std::size_t id = state_->next_id++;
    state_->devices.push_back({id, std::move(devices[i])});
    if (default_index == i) state_->default_id = id;
  }
}

void FakeAudioHost::set_listing_fails(bool fails) {
  std::lock_guard guard(state_->lock);
  state_->listing_fails = fails;
}

std::size_t FakeAudioHost::deliver(const std::string& device, const FakeBlock& block) {
  // Collected first so that handlers run without the host's lock; the shared pointers keep a
  // stream's state alive if it closes meanwhile.
  std::vector<std::shared_ptr<FakeStreamState>> targets;
  {
    std::lock_guard guard(state_->lock);
    for (const auto& stream : state_->streams) {
      const auto* entry = state_->find(stream->device_id);
      if (entry && entry->script.name == device) targets.push_back(stream);
    }
  }
  std::size_t taken = 0;
  for (const auto& stream : targets) {
    std::lock_guard guard(stream->lock);
    if (!stream->started || stream->closed || stream->gone) continue;
    stream->handler(as_block(block));
    ++taken;
  }
  return taken;
}

void FakeAudioHost::unplug(const std::string& device) {
  std::lock_guard guard(state_->lock);
  for (auto& entry : state_->devices) {
    if (entry.script.name != device || entry.gone) continue;
    entry.gone = true;
    if (state_->default_id == entry.id) state_->default_id.reset();
    for (const auto& stream : state_->streams) {
      if (stream->device_id != entry.id) continue;
      // Waits for a block being handed over, so once unplug returns the stream's handler gets no
      // more.
      std::lock_guard stream_guard(stream->lock);
      stream->gone = true;
    }
  }
}

void FakeAudioHost::release_starts() {
  {
    std::lock_guard guard(state_->lock);
    state_->starts_released = true;
  }
  state_->changed.notify_all();
}

bool FakeAudioHost::wait_for_started(const std::string& device, std::size_t count, std::chrono::milliseconds wait) {
  std::unique_lock guard(state_->lock);
  return state_->changed.wait_for(guard, wait, [&] { return state_->started_count(device) >= count; });
}

bool FakeAudioHost::wait_for_all_closed(std::chrono::milliseconds wait) {
  std::unique_lock guard(state_->lock);
  return state_->changed.wait_for(guard, wait, [&] { return state_->streams.empty(); });
}

std::size_t FakeAudioHost::open_streams() {
  std::lock_guard guard(state_->lock);
  return state_->streams.size();
}

std::vector<platform::StreamConfig> FakeAudioHost::opened_configs() {
  std::lock_guard guard(state_->lock);
  return state_->opened;
}

Result<std::vector<std::shared_ptr<platform::CaptureDevice>>> FakeAudioHost::capture_devices_impl() {
  std::lock_guard guard(state_->lock);
  if (state_->listing_fails) return Error{"the devices cannot be listed"};
  std::vector<std::shared_ptr<platform::CaptureDevice>> devices;
  for (const auto& entry : state_->devices) {
    if (!entry.gone) devices.push_back(std::make_shared<FakeCaptureDevice>(state_, entry.id));
  }
  return devices;
}

std::shared_ptr<platform::CaptureDevice> FakeAudioHost::default_capture_device_impl() {
  std::lock_guard guard(state_->lock);
  if (!state_->default_id) return nullptr;
  return std::make_shared<FakeCaptureDevice>(state_, *state_->default_id);
}

Result<std::unique_ptr<platform::AudioStream>> FakeAudioHost::open_input_stream_impl(
    const platform::CaptureDevice& device, const platform::StreamConfig& config, platform::BlockHandler on_block) {
  // Throws std::bad_cast for a device of another class, so pass only devices that came from a
  // FakeAudioHost.
  const auto& fake = dynamic_cast<const FakeCaptureDevice&>(device);
  std::lock_guard guard(state_->lock);
  const auto* entry = state_->find(fake.id());
  if (!entry || entry->gone) return platform::audio_error(AudioFailure::device_gone);
  if (entry->script.open_failure) return failure_error(*entry->script.open_failure);
  if (entry->script.exclusive) {
    for (const auto& stream : state_->streams) {
      if (stream->device_id == entry->id) return platform::audio_error(AudioFailure::backend, "Device unavailable");
    }
  }
  auto stream = std::make_shared<FakeStreamState>();
  stream->device_id = entry->id;
  stream->handler = std::move(on_block);
  state_->streams.push_back(stream);
  // Reached only by opens that succeeded, so refused ones leave no record.
  state_->opened.push_back(config);
  return std::unique_ptr<platform::AudioStream>(std::make_unique<FakeStream>(state_, std::move(stream)));
}

std::vector<float> constant_block(std::size_t frames, std::uint16_t channels, float value) {
  return std::vector<float>(frames * channels, value);
}

}  // namespace qz::testing
