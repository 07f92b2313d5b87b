/*
 * Checks the way of microphone sound from device blocks to a finished recording: the mix to mono,
 * the level shown meanwhile, and whole captures on a thread of their own. The mix and level tests
 * call plain functions, and the meter tests pass in made-up times, so they wait for nothing. The
 * capture tests drive mic_capture through RunningCapture and a fake host: devices are set before
 * the capture is made, its start report is awaited before the test delivers blocks, and the
 * samples come after a stop, a dropped sender or the time limit.
 */
#include "voice/mic_capture.h"
#include "voice/wav_encoding.h"

#include <gtest/gtest.h>

#include <cmath>

#include "capture_runner.h"
#include "voice/float_json.h"
#include "voice/voice_status.h"
#include "voice_fixture.h"

namespace qz::testing {
namespace {

using platform::AudioFailure;
using platform::SampleFormat;
using platform::StreamConfig;
using Clock = std::chrono::steady_clock;

TEST(MonoMix, EachFormatAndFrameShape) {
  // The blocks in the table are spans over these vectors and own nothing, so the vectors must
  // outlive it.
  const std::vector<float> stereo = {0.2f, 0.4f, -1.0f, 1.0f};
  const std::vector<std::int16_t> i16 = {16384, -32768, 32767};
  const std::vector<std::uint16_t> u16 = {32768, 49152, 0};
  const std::vector<float> short_tail = {0.5f, 0.5f, 0.6f};
  const struct {
    const char* name;
    platform::SampleBlock block;
    std::uint16_t channels;
    std::vector<float> expected;
  } cases[] = {
      {"stereo frames are averaged", std::span<const float>(stereo), 2, {0.3f, 0.0f}},
      {"signed 16-bit over 32768", std::span<const std::int16_t>(i16), 1, {0.5f, -1.0f, 32767.0f / 32768.0f}},
      {"unsigned 16-bit around 32768", std::span<const std::uint16_t>(u16), 1, {0.0f, 0.5f, -1.0f}},
      {"a short last frame still divides by the channels", std::span<const float>(short_tail), 2, {0.5f, 0.3f}},
  };
  for (const auto& c : cases) {
    const auto mono = voice::mix_to_mono(c.block, c.channels);
    ASSERT_EQ(mono.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < mono.size(); ++i) EXPECT_FLOAT_EQ(mono[i], c.expected[i]) << c.name << " " << i;
  }
  // Three samples in two channels are two frames: the hint rounds up, as the mix keeps a short
  // last frame.
  EXPECT_EQ(voice::mic_frames_size_hint(3, 2), 2u);
}

TEST(LevelValue, DecibelScale) {
  // The rows fit a straight line in decibels from -52 dB at 0 to -8 dB at 1, cut off at both ends.
  // An rms of 0.01 is -40 dB, so (52 - 40) / 44 = 12/44; 0.0025 lies just below the line's start,
  // and 0.5, about -6 dB, above its end.
  const struct {
    float rms;
    float level;
  } cases[] = {{0.0f, 0.0f}, {0.0025f, 0.0f}, {0.01f, 12.0f / 44.0f}, {1.0f, 1.0f}, {0.5f, 1.0f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(voice::level_of_rms(c.rms), c.level) << c.rms;
  // The JSON carries the short digits of a float; widened to a double, the same value would print
  // a longer tail.
  EXPECT_EQ(voice::float_json(voice::level_of_rms(0.01f)).dump(), "0.27272728");
}

class LevelMeterTest : public ::testing::Test {
 protected:
  // Blocks of 10 ms at 16 kHz, the k-th one handed over k * 10 ms after the meter was made, the
  // levels sent to `input`'s sink.
  void feed(voice::VoiceInput& input, int from, int to, float value) {
    const std::vector<float> block(160, value);
    for (int k = from; k <= to; ++k) {
      voice::voice_level_meter(input, meter_, buffer_, block, start_ + std::chrono::milliseconds(10 * k));
    }
  }
  void feed(int from, int to, float value) { feed(input_, from, to, value); }

  // Declared before the meter, which is built from it: members are initialised in the order of
  // their declaration.
  Clock::time_point start_ = Clock::now();
  voice::LevelMeter meter_{start_};
  voice::CaptureBuffer buffer_;
  std::vector<std::string> levels_;
  // Keeps the payloads of level events and drops other events. It stands after levels_ so that it
  // is destroyed first, while the vector its sink writes to still exists.
  voice::VoiceInput input_{voice::built_in_voice_settings(), [this](std::string_view event, const Json& payload) {
                             if (event == "voice-level") levels_.push_back(payload.dump());
                           }};
};

TEST_F(LevelMeterTest, OneEventPer50MsCoveringEverySampleSinceTheLast) {
  // 1/8 squares and sums exactly, so the window's rms is exactly 0.125.
  const std::string eighth = voice::float_json(voice::level_of_rms(0.125f)).dump();
  // The fourth block comes at 40 ms, too early for an event; the fifth, at 50 ms, completes the
  // window.
  feed(1, 4, 0.125f);
  EXPECT_TRUE(levels_.empty());
  feed(5, 5, 0.125f);
  EXPECT_EQ(levels_, std::vector<std::string>{eighth});
  // Four silent blocks and one full-scale block: rms = sqrt(1/5), about -7 dB, which is 1.
  feed(6, 9, 0.0f);
  feed(10, 10, 1.0f);
  EXPECT_EQ(levels_, (std::vector<std::string>{eighth, "1.0"}));
  // Silence right after the full-scale block reads 0, so nothing of the last window is carried
  // over.
  feed(11, 15, 0.0f);
  EXPECT_EQ(levels_.back(), "0.0");
  // The recording keeps all 15 blocks, whatever the meter's windows do.
  EXPECT_EQ(buffer_.samples.size(), 15u * 160u);
}

TEST_F(LevelMeterTest, WindowsRestartWhileNothingCanBeSent) {
  voice::VoiceInput without_sink(voice::built_in_voice_settings());
  // The window ends at 50 ms although there is no sink to send to. Were it still open, block 6 at
  // 60 ms would send at once; instead the next event waits for block 10.
  feed(without_sink, 1, 5, 0.01f);
  feed(6, 9, 1.0f);
  EXPECT_TRUE(levels_.empty());
  feed(10, 10, 1.0f);
  EXPECT_EQ(levels_, std::vector<std::string>{"1.0"});
}

TEST_F(LevelMeterTest, AClockThatReadsEarlierCountsAsNoTimePassed) {
  // The time lies a second before the meter's start. No event may come of it, yet the 160 samples
  // still count towards the window.
  voice::voice_level_meter(input_, meter_, buffer_, std::vector<float>(160, 1.0f), start_ - std::chrono::seconds(1));
  EXPECT_TRUE(levels_.empty());
  EXPECT_EQ(meter_.count, 160u);
}

class CaptureTest : public VoiceTest {
 protected:
  void SetUp() override {
    VoiceTest::SetUp();
    host_ = std::make_shared<FakeAudioHost>();
    settings_.audio_host = host_;
    apply_settings();
  }
  void TearDown() override {
    // The captures are locals of the test body and have joined their threads by now, so a stream
    // still open here would be one that a capture left behind.
    EXPECT_TRUE(host_->wait_for_all_closed());
    VoiceTest::TearDown();
  }

  std::shared_ptr<FakeAudioHost> host_;
};

TEST_F(CaptureTest, RecordingsOfEachDeviceFormatArriveAsSixteenKilohertzMono) {
  // The expected samples cover one block. Three stereo frames at 48 kHz become three mono samples
  // of 0.3 and then one at 16 kHz; a single sample at 8 kHz becomes two.
  const struct {
    const char* name;
    StreamConfig config;
    FakeBlock block;
    std::vector<float> expected;  // per block
  } cases[] = {
      {"48 kHz stereo float", {SampleFormat::f32, 2, 48000}, std::vector<float>{0.2f, 0.4f, 0.2f, 0.4f, 0.2f, 0.4f},
       {0.3f}},
      {"16 kHz signed 16-bit", {SampleFormat::i16, 1, 16000}, std::vector<std::int16_t>{16384, -16384}, {0.5f, -0.5f}},
      {"8 kHz unsigned 16-bit", {SampleFormat::u16, 1, 8000}, std::vector<std::uint16_t>{49152}, {0.5f, 0.5f}},
  };
  for (const auto& c : cases) {
    host_->set_devices({fake_device("mic", c.config)});
    RunningCapture capture(input());
    const auto report = capture.report();
    ASSERT_TRUE(report && report->started()) << c.name;
    // deliver() gives the number of streams that took the block, so 1 also proves that the capture
    // is listening to this device.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(host_->deliver("mic", c.block), 1u) << c.name;
    // Done by hand and not through finish(), which hands back the samples alone, while the WAV is
    // needed here too.
    capture.stop.send(voice::StopMessage{});
    const auto recording = capture.samples.receive_for(std::chrono::seconds(20));
    ASSERT_TRUE(recording) << c.name;
    // The WAV comes with the samples, made as they arrived.
    EXPECT_EQ(recording->wav, voice::encode_wav16k(recording->samples)) << c.name;
    const auto samples = std::optional(recording->samples);
    std::vector<float> expected;
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    ASSERT_EQ(samples->size(), expected.size()) << c.name;
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ((*samples)[i], expected[i]) << c.name << " " << i;
    ASSERT_EQ(host_->opened_configs().size(), 1u);
    EXPECT_EQ(host_->opened_configs()[0].channels, c.config.channels) << c.name;
    EXPECT_EQ(host_->opened_configs()[0].sample_rate, c.config.sample_rate) << c.name;
    // A new host for the next row, so that its list of opened configurations starts empty and the
    // size check above holds.
    host_ = std::make_shared<FakeAudioHost>();
    settings_.audio_host = host_;
    apply_settings();
  }
}

TEST_F(CaptureTest, StartFailuresReportTheirTextAndSendNoSamples) {
  // The pointer to member picks the stage at which the fake device fails: reading its
  // configuration, opening the stream or starting it.
  const auto failing = [](std::optional<FakeFailure> FakeDevice::*stage, AudioFailure failure, std::string detail = {}) {
    FakeDevice d = fake_device("mic");
    d.*stage = FakeFailure{failure, std::move(detail)};
    return d;
  };
  const struct {
    const char* name;
    std::vector<FakeDevice> devices;
    std::string text;
  } cases[] = {
      {"no device at all", {}, "нет микрофона"},
      {"signed 32-bit", {fake_device("mic", {SampleFormat::i32, 1, 48000})}, "формат I32"},
      {"64-bit float", {fake_device("mic", {SampleFormat::f64, 1, 48000})}, "формат F64"},
      {"unsigned 8-bit", {fake_device("mic", {SampleFormat::u8, 1, 48000})}, "формат U8"},
      {"gone while reading the configuration", {failing(&FakeDevice::config_failure, AudioFailure::device_gone)},
       "The requested device is no longer available. For example, it has been unplugged."},
      {"not a capture device", {failing(&FakeDevice::open_failure, AudioFailure::not_capture_device)},
       "The requested stream type is not supported by the device."},
      {"configuration refused", {failing(&FakeDevice::open_failure, AudioFailure::config_refused)},
       "The requested stream configuration is not supported by the device."},
      {"invalid argument", {failing(&FakeDevice::open_failure, AudioFailure::invalid_argument)},
       "The requested device does not support this capability (invalid argument)"},
      {"no stream id left", {failing(&FakeDevice::open_failure, AudioFailure::no_stream_id)},
       "Adding a new stream ID would cause an overflow"},
      {"another host error", {failing(&FakeDevice::open_failure, AudioFailure::backend, "Device unavailable")},
       "A backend-specific error has occurred: Device unavailable"},
      {"gone when starting", {failing(&FakeDevice::start_failure, AudioFailure::device_gone_at_start)},
       "the device associated with the stream is no longer available"},
  };
  for (const auto& c : cases) {
    host_->set_devices(c.devices);
    RunningCapture capture(input());
    const auto report = capture.report();
    ASSERT_TRUE(report) << c.name;
    EXPECT_EQ(report->failure.value_or("(started)"), c.text) << c.name;
    // A failed start gives no recording at all, unlike a stop before the first block, which gives
    // an empty one.
    EXPECT_FALSE(capture.samples.receive_for(std::chrono::seconds(20))) << c.name;
    EXPECT_TRUE(host_->wait_for_all_closed()) << c.name;
  }
}

TEST_F(CaptureTest, TheMicFileChoosesByExactNameElseTheDefault) {
  FakeDevice unnamed = fake_device("Гарнитура");
  // The host still knows the device by this name, but a capture cannot read it, so asking for it
  // must lead to the default.
  unnamed.name_unreadable = true;
  const struct {
    const char* name;
    std::optional<std::string> file;
    std::string chosen;
  } cases[] = {
      {"no file", std::nullopt, "Встроенный"},
      {"empty file", "", "Встроенный"},
      {"blanks around the name", " USB Mic\n", "USB Mic"},
      {"other letter case", "usb mic", "Встроенный"},
      {"a device no longer present", "Старый", "Встроенный"},
      {"a device whose name cannot be read", "Гарнитура", "Встроенный"},
      {"not UTF-8", "USB Mic\xff", "Встроенный"},
  };
  for (const auto& c : cases) {
    // The default is the second device, so falling back to it cannot be mistaken for taking the
    // first in the list.
    host_->set_devices({unnamed, fake_device("Встроенный"), fake_device("USB Mic")}, 1);
    std::filesystem::remove(voice_ / "mic");
    if (c.file) write_text(voice_ / "mic", *c.file);
    RunningCapture capture(input());
    const auto report = capture.report();
    ASSERT_TRUE(report && report->started()) << c.name;
    // The block goes to the device the row expects; the count is 1 only if the capture opened that
    // one.
    EXPECT_EQ(host_->deliver(c.chosen, std::vector<float>(480, 0.1f)), 1u) << c.name;
    const auto samples = capture.finish();
    ASSERT_TRUE(samples) << c.name;
    // 480 samples shrink to 160, three to one, as from 48 kHz to 16 kHz.
    EXPECT_EQ(samples->size(), 160u) << c.name;
  }
}

TEST_F(CaptureTest, HowARecordingEnds) {
  host_->set_devices({fake_device("mic", {SampleFormat::f32, 1, 48000})});
  const std::vector<float> block(480, 0.25f);  // 10 ms
  {
    SCOPED_TRACE("a stop before the first block gives an empty recording");
    RunningCapture capture(input());
    ASSERT_TRUE(capture.report()->started());
    // The result holds an empty vector, which is not the same as no result: finish() gives nullopt
    // when no recording arrives.
    EXPECT_EQ(capture.finish(), std::vector<float>{});
  }
  {
    SCOPED_TRACE("dropping the stop sender ends the capture at once and what was recorded is sent");
    RunningCapture capture(input());
    ASSERT_TRUE(capture.report()->started());
    host_->deliver("mic", block);
    // Assigning an empty sender destroys the old one and closes the channel without a message. The
    // destructor of RunningCapture ends its capture in the same way before it joins.
    capture.stop = {};
    const auto recording = capture.samples.receive_for(std::chrono::seconds(20));
    ASSERT_TRUE(recording);
    EXPECT_EQ(recording->samples.size(), 160u);
  }
  {
    SCOPED_TRACE("an unplugged device ends the blocks, not the capture");
    RunningCapture capture(input());
    ASSERT_TRUE(capture.report()->started());
    host_->deliver("mic", block);
    host_->deliver("mic", block);
    host_->unplug("mic");
    // The stream is still open but takes no more blocks, so the third one must be missing from the
    // count at the end: 2 * 160 = 320.
    EXPECT_EQ(host_->deliver("mic", block), 0u);
    // An unplug reaches the capture only as blocks that stop coming: it records on until the stop.
    EXPECT_EQ(host_->open_streams(), 1u);
    // No recording has been sent yet, as the capture still waits for its stop.
    EXPECT_FALSE(capture.samples.try_receive());
    const auto samples = capture.finish();
    ASSERT_TRUE(samples);
    EXPECT_EQ(samples->size(), 320u);
  }
}

TEST_F(CaptureTest, WithoutAStopTheCaptureEndsAtTheLimitAndItsSamplesWait) {
  // Must be applied before the capture is made, so that it runs with the short limit.
  settings_.capture_limit = std::chrono::milliseconds(100);
  apply_settings();
  FakeDevice fed = fake_device("mic", {SampleFormat::f32, 1, 16000});
  // This device brings its own blocks, so the test does not call deliver().
  fed.feed = {std::vector<float>(160, 0.5f)};
  host_->set_devices({fed});
  RunningCapture capture(input());
  ASSERT_TRUE(capture.report()->started());
  // No stop is sent: the recording arrives because the limit has passed. How many blocks fit in
  // depends on timing, so the checks ask just for some samples in whole blocks of 160.
  const auto recording = capture.samples.receive_for(std::chrono::seconds(20));
  ASSERT_TRUE(recording);
  EXPECT_FALSE(recording->samples.empty());
  EXPECT_EQ(recording->samples.size() % 160, 0u);
  EXPECT_TRUE(host_->wait_for_all_closed());
}

TEST_F(CaptureTest, TwoCapturesAtOnceShareADeviceUnlessItIsRaw) {
  FakeDevice shared = fake_device("pulse");
  FakeDevice raw = fake_device("hw:0,0");
  raw.exclusive = true;
  // The shared device is the default; the raw one is reached through the mic file in the second
  // part.
  host_->set_devices({shared, raw}, 0);
  {
    SCOPED_TRACE("a shared device records twice");
    RunningCapture first(input());
    RunningCapture second(input());
    ASSERT_TRUE(first.report()->started());
    ASSERT_TRUE(second.report()->started());
    // One block reaches both streams, and each capture then ends with its own 160 samples.
    EXPECT_EQ(host_->deliver("pulse", std::vector<float>(480, 0.1f)), 2u);
    EXPECT_EQ(first.finish()->size(), 160u);
    EXPECT_EQ(second.finish()->size(), 160u);
  }
  {
    SCOPED_TRACE("a raw device in use refuses the second capture");
    write_text(voice_ / "mic", "hw:0,0");
    RunningCapture first(input());
    ASSERT_TRUE(first.report()->started());
    // Made only after the first has reported its start, so the device is surely taken; started
    // together, either of the two could be the one refused.
    RunningCapture second(input());
    EXPECT_EQ(second.report()->failure.value_or(""), "A backend-specific error has occurred: Device unavailable");
    // The refused capture left no stream, and the first goes on recording undisturbed.
    EXPECT_EQ(host_->deliver("hw:0,0", std::vector<float>(480, 0.1f)), 1u);
    EXPECT_EQ(first.finish()->size(), 160u);
  }
}

}  // namespace
}  // namespace qz::testing
