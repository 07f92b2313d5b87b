/*
 * Maps sample formats and capture failures onto fixed English text. Both switches list the
 * enumerators without a default, and the return after each one catches a value outside them.
 */
#include "platform/audio_host.h"

namespace qz::platform {

std::string_view sample_format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::i8: return "I8";
    case SampleFormat::i16: return "I16";
    case SampleFormat::i32: return "I32";
    case SampleFormat::i64: return "I64";
    case SampleFormat::u8: return "U8";
    case SampleFormat::u16: return "U16";
    case SampleFormat::u32: return "U32";
    case SampleFormat::u64: return "U64";
    case SampleFormat::f32: return "F32";
    case SampleFormat::f64: return "F64";
  }
  return "?";
}

std::string audio_failure_text(AudioFailure failure, std::string_view detail) {
  switch (failure) {
    // A lost device has two texts, depending on the stage: this one for reading the configuration
    // or opening the stream, device_gone_at_start for starting it.
    case AudioFailure::device_gone:
      return "The requested device is no longer available. For example, it has been unplugged.";
    case AudioFailure::not_capture_device: return "The requested stream type is not supported by the device.";
    case AudioFailure::config_refused: return "The requested stream configuration is not supported by the device.";
    case AudioFailure::invalid_argument:
      return "The requested device does not support this capability (invalid argument)";
    case AudioFailure::no_stream_id: return "Adding a new stream ID would cause an overflow";
    // The one listed failure that uses the detail: "busy" gives "A backend-specific error has
    // occurred: busy". The others ignore it.
    case AudioFailure::backend: return "A backend-specific error has occurred: " + std::string(detail);
    case AudioFailure::device_gone_at_start: return "the device associated with the stream is no longer available";
  }
  return std::string(detail);
}

}  // namespace qz::platform
