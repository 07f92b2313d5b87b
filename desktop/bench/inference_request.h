/*
 * Puts the WAV bytes and four text fields into one multipart body, then prefixes a POST head whose
 * length is taken from that body, so one string is the whole request.
 */
#pragma once
// The multipart recognition request the program's client sends, built by hand for the benches.

#include <string>

namespace qz::bench {

inline std::string inference_request_by_hand(const std::string& wav) {
  const std::string boundary = "------------------------bench0123456789";
  std::string body;
  const auto field = [&](const char* name, const std::string& value) {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
  };
  body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"q.wav\"\r\n"
          "Content-Type: audio/wav\r\n\r\n" + wav + "\r\n";
  field("language", "ru");
  field("response_format", "json");
  field("temperature", "0.0");
  field("prompt", "");
  body += "--" + boundary + "--\r\n";
  // Built last because Content-Length must count the finished body, closing boundary line
  // included; the size is in bytes, so binary audio counts correctly.
  return "POST /inference HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=" + boundary +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace qz::bench
