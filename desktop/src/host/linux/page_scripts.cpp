/*
 * Builds the scripts that the program's views run. The two start scripts are embedded byte arrays,
 * copied into text and filled with the local origin and the handler name. The event script is
 * composed for each event and carries its data as JSON text.
 */
#include "host/linux/page_scripts.h"

#include <string_view>

#include "common/json_text.h"
#include "host/linux/bridge_channel_js.h"
#include "host/linux/bridge_page_js.h"

namespace qz::host {
namespace {

template <std::size_t N>
std::string_view text_of(const unsigned char (&bytes)[N]) {
  return std::string_view(reinterpret_cast<const char*>(bytes), N);
}

// The script with its placeholders (__QZ_ORIGIN__, __QZ_CHANNEL_HANDLER__) filled in.
std::string fill(std::string_view script, std::uint16_t port) {
  // The JSON text brings its own quotes, so this placeholder becomes a whole string literal, while
  // the handler name goes in bare.
  const std::string origin = to_json_text(Json("http://127.0.0.1:" + std::to_string(port)));
  const std::pair<std::string_view, std::string_view> values[] = {{"__QZ_ORIGIN__", origin},
                                                                   {"__QZ_CHANNEL_HANDLER__", kChannelHandler}};
  std::string text(script);
  for (const auto& [placeholder, value] : values) {
    // The search resumes behind the inserted value, so the loop ends even if a value contains its
    // own placeholder.
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
      text.replace(at, placeholder.size(), value);
    }
  }
  return text;
}

}  // namespace

std::string page_api_script(std::uint16_t port) { return fill(text_of(kBridge_page_js), port); }

std::string channel_script(std::uint16_t port) { return fill(text_of(kBridge_channel_js), port); }

std::string event_delivery_script(const std::string& event, const Json& payload) {
  Json message = Json::object();
  message["event"] = event;
  message["payload"] = payload;
  // Encoded twice: the inner pass turns the message into text, the outer one quotes and escapes
  // that text as a string argument. Where __qzDeliver is not defined the script does nothing and
  // the event is dropped.
  return "window.__qzDeliver && window.__qzDeliver(" + to_json_text(Json(to_json_text(message))) + ");";
}

}  // namespace qz::host
