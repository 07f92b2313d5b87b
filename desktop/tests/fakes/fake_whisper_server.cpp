// A stand-in for the speech server, built as "whisper-server". It insists on the exact command
// line the program starts the real one with:
//   -m MODEL --host 127.0.0.1 --port N -l ru -t THREADS -bs 2 --vad -vm SILENCE_MODEL
// (anything else: exit code 2), listens on --host/--port and answers POST /inference.
//
// The script is the JSON file named by QZ_FAKE_WHISPER_SCRIPT (none: listen at once, answer
// {"text": ""}); all fields optional:
//   listen_after_ms  wait this long before listening
//   never_listen     true: run without ever listening
//   exit_code        end at once with this code;  signal: end at once by this signal
//   log              a file that gets one JSON line per event: {"event": "args", "args": [...],
//                    "pid": N}, then per request {"event": "form", "method", "path",
//                    "parts": [{"name", "filename", "content_type", "size", "value", "peak"}],
//                    "time_ms"} (when the request's first bytes arrived, milliseconds since 1970)
//                    ("value" for parts without a file name, "peak" for a 16-bit WAV file: its
//                    loudest sample, 0 to 1)
//   answers          [answer, ...] used in order, the last one repeating; answer fields:
//                      status (200), text (the reply {"text": text}), text_repeat (the text
//                      that many times over), body (a raw reply body instead), delay_ms (wait
//                      before answering), hold (true: never answer), hold_until_file (answer once
//                      this file exists),
//                      text_when_sound (the text when the file's peak reaches min_peak, 0.05
//                      unless given; else an empty text)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

Json script;
std::mutex log_lock;
std::mutex answers_lock;
std::size_t next_answer = 0;

void log_event(const Json& event) {
  if (!script.contains("log")) return;
  std::lock_guard lock(log_lock);
  std::ofstream(script["log"].get<std::string>(), std::ios::app) << event.dump() << "\n";
}

Json take_answer() {
  std::lock_guard lock(answers_lock);
  const Json answers = script.value("answers", Json::array());
  if (answers.empty()) return Json::object();
  return answers[std::min(next_answer++, answers.size() - 1)];
}

bool command_line_is_exact(const std::vector<std::string>& a) {
  if (a.size() != 15) return false;
  const char* fixed[][2] = {{"0", "-m"}, {"2", "--host"}, {"3", "127.0.0.1"}, {"4", "--port"}, {"6", "-l"},
                            {"7", "ru"}, {"8", "-t"}, {"10", "-bs"}, {"11", "2"}, {"12", "--vad"}, {"13", "-vm"}};
  for (const auto& [index, text] : fixed) {
    if (a[static_cast<std::size_t>(std::atoi(index))] != text) return false;
  }
  const auto number = [](const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; };
  return number(a[5]) && number(a[9]) && !a[1].empty() && !a[14].empty();
}

std::string header_value(const std::string& head, const std::string& name) {
  std::string lower = head;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto at = lower.find("\n" + name + ":");
  if (at == std::string::npos) return {};
  const auto start = at + name.size() + 2;
  const auto end = head.find("\r\n", start);
  std::string value = head.substr(start, end - start);
  value.erase(0, value.find_first_not_of(' '));
  return value;
}

std::string quoted_parameter(const std::string& header, const std::string& name) {
  const auto at = header.find(name + "=\"");
  if (at == std::string::npos) return {};
  const auto start = at + name.size() + 2;
  return header.substr(start, header.find('"', start) - start);
}

// The loudest 16-bit sample after the 44-byte header, over 32768.
double wav_peak(const std::string& wav) {
  int peak = 0;
  for (std::size_t at = 44; at + 1 < wav.size(); at += 2) {
    const auto sample = static_cast<std::int16_t>(static_cast<unsigned char>(wav[at]) |
                                                  (static_cast<unsigned char>(wav[at + 1]) << 8));
    peak = std::max(peak, std::abs(static_cast<int>(sample)));
  }
  return peak / 32768.0;
}

Json form_parts(const std::string& content_type, const std::string& body) {
  Json parts = Json::array();
  const auto b = content_type.find("boundary=");
  if (b == std::string::npos) return parts;
  std::string boundary = content_type.substr(b + 9);
  if (!boundary.empty() && boundary.front() == '"') boundary = boundary.substr(1, boundary.size() - 2);
  const std::string delimiter = "--" + boundary;
  std::size_t at = body.find(delimiter);
  while (at != std::string::npos) {
    const std::size_t head_start = at + delimiter.size() + 2;
    if (body.compare(at + delimiter.size(), 2, "--") == 0) break;
    const std::size_t head_end = body.find("\r\n\r\n", head_start);
    if (head_end == std::string::npos) break;
    const std::size_t next = body.find("\r\n" + delimiter, head_end + 4);
    if (next == std::string::npos) break;
    const std::string head = "\n" + body.substr(head_start, head_end - head_start + 2);
    const std::string data = body.substr(head_end + 4, next - head_end - 4);
    const std::string disposition = header_value(head, "content-disposition");
    Json part = {{"name", quoted_parameter(disposition, "name")},
                 {"filename", quoted_parameter(disposition, "filename")},
                 {"content_type", header_value(head, "content-type")},
                 {"size", data.size()}};
    if (part["filename"].get<std::string>().empty()) part["value"] = data;
    else if (data.size() >= 44 && data.compare(0, 4, "RIFF") == 0) part["peak"] = wav_peak(data);
    parts.push_back(part);
    at = next + 2;
  }
  return parts;
}

double epoch_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void serve(int fd) {
  std::string request;
  char buffer[65536];
  std::size_t head_end = std::string::npos;
  double arrived = 0;
  while (head_end == std::string::npos) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return (void)close(fd);
    if (arrived == 0) arrived = epoch_ms();
    request.append(buffer, static_cast<std::size_t>(n));
    head_end = request.find("\r\n\r\n");
  }
  const std::string head = "\n" + request.substr(0, head_end + 2);
  const std::size_t length = std::strtoul(header_value(head, "content-length").c_str(), nullptr, 10);
  while (request.size() < head_end + 4 + length) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return (void)close(fd);
    request.append(buffer, static_cast<std::size_t>(n));
  }
  const std::string line = request.substr(0, request.find("\r\n"));
  const std::string method = line.substr(0, line.find(' '));
  const std::string path = line.substr(method.size() + 1, line.rfind(' ') - method.size() - 1);
  const Json parts = form_parts(header_value(head, "content-type"), request.substr(head_end + 4, length));
  log_event({{"event", "form"}, {"method", method}, {"path", path}, {"parts", parts}, {"time_ms", arrived}});

  const Json answer = path == "/inference" && method == "POST" ? take_answer() : Json{{"status", 404}, {"body", ""}};
  if (answer.value("hold", false)) {
    for (;;) pause();
  }
  if (answer.contains("hold_until_file")) {
    const std::string release = answer["hold_until_file"].get<std::string>();
    while (access(release.c_str(), F_OK) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(answer.value("delay_ms", 0)));
  const std::string piece = answer.value("text", "");
  const int repeat = answer.value("text_repeat", 1);
  std::string text;
  text.reserve(piece.size() * static_cast<std::size_t>(std::max(repeat, 0)));
  for (int i = repeat; i > 0; --i) text += piece;
  if (answer.contains("text_when_sound")) {
    const bool sound = !parts.empty() && parts[0].value("peak", 0.0) >= answer.value("min_peak", 0.05);
    text = sound ? answer["text_when_sound"].get<std::string>() : "";
  }
  const std::string body = answer.contains("body") ? answer["body"].get<std::string>() : Json{{"text", text}}.dump();
  const std::string reply = "HTTP/1.1 " + std::to_string(answer.value("status", 200)) +
                            " X\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                            "\r\nConnection: close\r\n\r\n" + body;
  for (std::size_t sent = 0; sent < reply.size();) {
    const ssize_t n = write(fd, reply.data() + sent, reply.size() - sent);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (const char* file = std::getenv("QZ_FAKE_WHISPER_SCRIPT")) {
    std::ifstream in(file);
    script = Json::parse(in, nullptr, false);
    if (!script.is_object()) script = Json::object();
  } else {
    script = Json::object();
  }
  log_event({{"event", "args"}, {"args", args}, {"pid", getpid()}});
  if (!command_line_is_exact(args)) {
    std::cerr << "fake whisper-server: unexpected command line\n";
    return 2;
  }
  if (script.contains("signal")) raise(script["signal"].get<int>());
  if (script.contains("exit_code")) return script["exit_code"].get<int>();
  if (script.value("never_listen", false)) {
    for (;;) pause();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(script.value("listen_after_ms", 0)));

  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(args[5])));
  inet_pton(AF_INET, args[3].c_str(), &address.sin_addr);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 16) != 0) {
    std::cerr << "fake whisper-server: cannot listen on port " << args[5] << "\n";
    return 3;
  }
  for (;;) {
    const int fd = accept(listener, nullptr, nullptr);
    if (fd >= 0) std::thread(serve, fd).detach();
  }
}
