// The shared outgoing client against the fake services.
#include <gtest/gtest.h>

#include <thread>

#include "net/http_client.h"
#include "support/fake_services.h"

namespace qz::net {
namespace {

using nlohmann::json;
using testing::FakeServices;
using namespace std::chrono_literals;

class HttpClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fake = new FakeServices(); }
  static void TearDownTestSuite() { delete fake; }
  void SetUp() override { fake->reset(); }

  static HttpResult send(OutgoingRequest request) { return client->send(request); }

  static inline FakeServices* fake = nullptr;
  static inline std::shared_ptr<HttpClient> client = *HttpClient::create(5s);
};

TEST_F(HttpClientTest, SendsExactlyWhatIsAskedAndReadsTheWholeAnswer) {
  fake->script("*", "/echo", json{{"status", 201}, {"headers", {{"X-Answer", "yes"}}}, {"body", "тело"}});
  struct Case {
    std::string method;
    std::string body;
  } const cases[] = {{"GET", ""}, {"POST", R"({"q":1})"}, {"POST", ""}, {"PUT", "x"}, {"HEAD", ""}};
  for (const auto& c : cases) {
    fake->reset();
    fake->script("*", "/echo", json{{"status", 201}, {"headers", {{"X-Answer", "yes"}}}, {"body", "тело"}});
    OutgoingRequest request;
    request.method = c.method;
    request.url = fake->base() + "/echo?a=1&b=%D0%B0";
    request.headers = {{"x-qz-device", "dev"}, {"Authorization", "Bearer "}};
    request.body = c.body;
    const auto result = send(request);
    ASSERT_TRUE(result.complete()) << c.method << " " << (result.error ? result.error->text : "");
    EXPECT_EQ(result.response->status, 201);
    EXPECT_EQ(result.response->header("x-answer"), "yes");
    EXPECT_EQ(result.response->body, c.method == "HEAD" ? "" : "тело");

    const auto seen = fake->requests();
    ASSERT_EQ(seen.size(), 1u) << c.method;
    EXPECT_EQ(seen[0]["method"], c.method);
    EXPECT_EQ(seen[0]["target"], "/echo?a=1&b=%D0%B0");
    EXPECT_EQ(seen[0]["body"], c.body);
    const auto& headers = seen[0]["headers"];
    EXPECT_EQ(headers["x-qz-device"], "dev");
    // An empty token still makes the header; the receiver drops the trailing blank.
    EXPECT_EQ(headers["authorization"], "Bearer");
    EXPECT_FALSE(headers.contains("expect")) << c.method;
    EXPECT_FALSE(headers.contains("content-type")) << c.method;
    EXPECT_FALSE(headers.contains("user-agent")) << c.method;
  }
}

TEST_F(HttpClientTest, TellsTimeOutsFromOtherFailuresAndKeepsAHeadThatArrived) {
  const std::string body(2000, 'x');
  fake->script("GET", "/slow", json{{"delay_ms", 2000}, {"body", "late"}});
  fake->script("GET", "/cut", json{{"body", body}, {"cut_after", 100}});
  fake->script("GET", "/stall", json{{"body", body}, {"hang_after", 100}});
  fake->script("GET", "/drop", json{{"drop", true}});
  struct Case {
    std::string url;
    TransportFailure kind;
    std::optional<int> status;  // when the head arrived
    bool unreachable = false;
  } const cases[] = {
      {fake->base() + "/slow", TransportFailure::kTimeout, std::nullopt},
      {fake->base() + "/stall", TransportFailure::kTimeout, 200},
      {fake->base() + "/cut", TransportFailure::kConnect, 200},
      {fake->base() + "/drop", TransportFailure::kConnect, std::nullopt},
      {"http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/x", TransportFailure::kConnect, std::nullopt,
       true},
      {"", TransportFailure::kConnect, std::nullopt},
      {"/v1/limits", TransportFailure::kConnect, std::nullopt},
      {"ftp://127.0.0.1/x", TransportFailure::kConnect, std::nullopt},
      // No scheme: not guessed, so nothing is sent in the clear by mistake.
      {fake->base().substr(std::string("http://").size()) + "/target", TransportFailure::kConnect, std::nullopt},
  };
  for (const auto& c : cases) {
    OutgoingRequest request;
    request.url = c.url;
    request.timeout = 500ms;
    const auto start = std::chrono::steady_clock::now();
    const auto result = send(request);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms) << c.url;
    ASSERT_TRUE(result.error.has_value()) << c.url;
    EXPECT_EQ(result.error->kind, c.kind) << c.url << ": " << result.error->text;
    EXPECT_EQ(result.error->unreachable, c.unreachable) << c.url << ": " << result.error->text;
    EXPECT_FALSE(result.error->text.empty());
    EXPECT_EQ(result.response.has_value(), c.status.has_value()) << c.url;
    if (result.response && c.status) {
      EXPECT_EQ(result.response->status, *c.status);
    }
  }
}

TEST_F(HttpClientTest, AnswersABrokenServiceSendsFailAfterAnyEarlierAnswer) {
  const struct {
    std::string name;
    std::string bytes;
    std::optional<int> status;  // the head kept, or a complete answer when `complete`
    bool complete = false;
  } cases[] = {
      {"folded first header", "HTTP/1.1 200 OK\r\n X: y\r\nContent-Length: 2\r\n\r\n{}", std::nullopt},
      {"tab-folded first header", "HTTP/1.1 200 OK\r\n\tX: y\r\nContent-Length: 2\r\n\r\n{}", std::nullopt},
      {"switching protocols with a body",
       "HTTP/1.1 101 Switching Protocols\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nsplit", std::nullopt},
      {"status 999", "HTTP/1.1 999 Odd\r\nContent-Length: 2\r\n\r\n{}", std::nullopt},
      {"status 099", "HTTP/1.1 099 Odd\r\nContent-Length: 2\r\n\r\n{}", std::nullopt},
      {"chunked without its last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n", 200},
      {"shorter than announced", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n{}", 200},
      // The library reads a status line it cannot split as an old server's 200.
      {"garbled status line", "HTTP/\xd9\xd1\xce\xdf" "200 OK\r\nContent-Length: 2\r\n\r\n{}", 200, true},
  };
  for (const auto& c : cases) {
    fake->reset();
    fake->script("GET", "/warm", json{{"headers", {{"X-Before", "1"}, {"X-Other", "2"}}}, {"body", "ok"}});
    fake->script("GET", "/broken", testing::raw_answer(c.bytes));
    OutgoingRequest warm;
    warm.url = fake->base() + "/warm";
    ASSERT_TRUE(send(warm).complete()) << c.name;
    OutgoingRequest request;
    request.url = fake->base() + "/broken";
    const auto result = send(request);
    EXPECT_EQ(result.complete(), c.complete) << c.name;
    EXPECT_EQ(result.response.has_value(), c.status.has_value()) << c.name;
    if (result.response && c.status) {
      EXPECT_EQ(result.response->status, *c.status) << c.name;
    }
    if (result.error) {
      EXPECT_EQ(result.error->kind, TransportFailure::kConnect) << c.name << ": " << result.error->text;
      EXPECT_FALSE(result.error->unreachable) << c.name;
    }
  }
}

TEST_F(HttpClientTest, ABodyLimitCutsLongerAnswersOffAnnouncedOrNot) {
  const std::string body(3000, 'b');
  fake->script("GET", "/announced", json{{"body", body}});
  fake->script("GET", "/unannounced", json{{"body", body}, {"no_length", true}});
  struct Case {
    std::string path;
    std::uint64_t limit;
    bool complete;
    std::optional<std::uint64_t> total;  // as the pieces report it
  } const cases[] = {
      {"/announced", 3000, true, 3000},
      {"/announced", 2999, false, 3000},
      {"/unannounced", 3000, true, std::nullopt},
      {"/unannounced", 2999, false, std::nullopt},
  };
  // The limit holds the same when the body goes to a sink instead of the response.
  for (const bool to_sink : {false, true}) {
    for (const auto& c : cases) {
      std::size_t received = 0;
      std::optional<std::uint64_t> total;
      std::string sunk;
      OutgoingRequest request;
      request.url = fake->base() + c.path;
      request.body_limit = c.limit;
      request.on_body_piece = [&](std::size_t length, std::optional<std::uint64_t> announced) {
        received += length;
        total = announced;
      };
      if (to_sink) {
        request.body_sink = [&](const IncomingResponse&, std::string_view piece, std::optional<std::uint64_t>) {
          sunk += piece;
          return true;
        };
      }
      const auto result = send(request);
      EXPECT_EQ(result.complete(), c.complete) << c.path << " " << c.limit << " sink " << to_sink;
      if (c.complete) {
        EXPECT_EQ(to_sink ? sunk : result.response->body, body);
        EXPECT_EQ(received, body.size());
        EXPECT_EQ(total, c.total) << c.path;
      } else {
        ASSERT_TRUE(result.error.has_value());
        EXPECT_EQ(result.error->kind, TransportFailure::kTooLarge) << c.path << " " << result.error->text;
        EXPECT_LE(received, c.limit);
        EXPECT_LE(sunk.size(), c.limit);
        ASSERT_TRUE(result.response.has_value()) << "the head stays";
        EXPECT_EQ(result.response->status, 200);
        if (c.total) {
          EXPECT_EQ(received, 0u) << "announced: nothing of it is taken";
        }
      }
    }
  }
}

// Bytes whose order shows: a piece out of place or twice changes the text.
std::string numbered_bytes(std::size_t size) {
  std::string out;
  for (std::size_t i = 0; out.size() < size; ++i) out += std::to_string(i) + ",";
  out.resize(size);
  return out;
}

TEST_F(HttpClientTest, ABodySinkTakesTheFinalAnswersBodyPieceByPieceInsteadOfTheResponse) {
  const std::string big = numbered_bytes(300000);
  fake->script("GET", "/big", json{{"headers", {{"X-Answer", "yes"}}}, {"body", big}});
  fake->script("GET", "/chunked", json{{"body", big}, {"no_length", true}});
  fake->script("GET", "/moved", json{{"status", 302}, {"headers", {{"Location", "/big"}}}, {"body", "moved"}});
  fake->script("GET", "/missing", json{{"status", 404}, {"body", "not here"}});
  struct Case {
    std::string path;
    int status;
    std::string body;
    std::optional<std::uint64_t> total;
    std::optional<std::size_t> receive_buffer_bytes;
  } const cases[] = {
      {"/big", 200, big, big.size()},
      {"/big", 200, big, big.size(), 64 * 1024},
      {"/chunked", 200, big, std::nullopt},
      {"/moved", 200, big, big.size()},  // a followed redirect's body is not the answer's
      {"/missing", 404, "not here", 8},  // a failure's body too: the sink decides what to keep
  };
  for (const auto& c : cases) {
    std::string sunk;
    std::size_t pieces = 0;
    std::vector<int> statuses;
    std::vector<std::optional<std::uint64_t>> totals;
    OutgoingRequest request;
    request.url = fake->base() + c.path;
    request.receive_buffer_bytes = c.receive_buffer_bytes;
    request.body_sink = [&](const IncomingResponse& head, std::string_view piece, std::optional<std::uint64_t> total) {
      EXPECT_TRUE(head.body.empty());
      statuses.push_back(head.status);
      totals.push_back(total);
      sunk += piece;
      ++pieces;
      return true;
    };
    const auto result = send(request);
    ASSERT_TRUE(result.complete()) << c.path << ": " << (result.error ? result.error->text : "");
    EXPECT_EQ(result.response->status, c.status);
    EXPECT_TRUE(result.response->body.empty()) << c.path;
    EXPECT_EQ(sunk, c.body) << c.path;
    EXPECT_EQ(statuses, std::vector<int>(pieces, c.status)) << c.path;
    EXPECT_EQ(totals, std::vector<std::optional<std::uint64_t>>(pieces, c.total)) << c.path;
    // Never more than 16 KiB at once, whatever the receive buffer.
    EXPECT_GE(pieces, c.body.size() / (16 * 1024)) << c.path;
  }
}

TEST_F(HttpClientTest, ASinkThatRefusesAPieceCutsTheTransferOff) {
  fake->script("GET", "/big", json{{"body", numbered_bytes(300000)}});
  // The first bytes, then nothing until the client gives up: only the sink ends this one early.
  fake->script("GET", "/stall", json{{"body", std::string(2000, 'x')}, {"hang_after", 100}});
  struct Case {
    std::string path;
    std::size_t refused_piece;  // counted from 1
  } const cases[] = {{"/stall", 1}, {"/big", 1}, {"/big", 3}};
  for (const auto& c : cases) {
    std::size_t pieces = 0;
    OutgoingRequest request;
    request.url = fake->base() + c.path;
    request.timeout = 60s;
    request.body_sink = [&](const IncomingResponse&, std::string_view, std::optional<std::uint64_t>) {
      return ++pieces < c.refused_piece;
    };
    const auto start = std::chrono::steady_clock::now();
    const auto result = send(request);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << c.path;
    ASSERT_TRUE(result.error.has_value()) << c.path;
    EXPECT_EQ(result.error->kind, TransportFailure::kBodyRefused) << c.path << ": " << result.error->text;
    EXPECT_FALSE(result.error->unreachable);
    EXPECT_EQ(pieces, c.refused_piece) << c.path << ": no piece after the refused one";
    ASSERT_TRUE(result.response.has_value()) << c.path;
    EXPECT_EQ(result.response->status, 200);
    EXPECT_TRUE(result.response->body.empty());
  }
}

TEST_F(HttpClientTest, AnIdleLimitEndsATransferThatStopsSendingWhereverItStops) {
  fake->script("GET", "/silent", json{{"delay_ms", 3000}, {"body", "late"}});
  // One byte: the library averages the speed over the last seconds, so a larger first burst
  // would keep it above a byte a second for longer.
  fake->script("GET", "/stall", json{{"body", std::string(2000, 'x')}, {"hang_after", 1}});
  fake->script("GET", "/prompt", json{{"delay_ms", 200}, {"body", numbered_bytes(300000)}});
  struct Case {
    std::string path;
    std::optional<int> status;  // when the head arrived
    bool complete;
  } const cases[] = {
      {"/silent", std::nullopt, false},  // nothing before the head
      {"/stall", 200, false},            // nothing more inside the body
      {"/prompt", 200, true},
  };
  for (const auto& c : cases) {
    std::string sunk;
    OutgoingRequest request;
    request.url = fake->base() + c.path;
    request.timeout = 30s;  // a net only: the idle limit ends these well before
    request.idle_timeout = 1s;
    request.body_sink = [&](const IncomingResponse&, std::string_view piece, std::optional<std::uint64_t>) {
      sunk += piece;
      return true;
    };
    const auto start = std::chrono::steady_clock::now();
    const auto result = send(request);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << c.path;
    EXPECT_EQ(result.complete(), c.complete) << c.path;
    EXPECT_EQ(result.response.has_value(), c.status.has_value()) << c.path;
    if (c.complete) {
      EXPECT_EQ(sunk, numbered_bytes(300000));
      continue;
    }
    ASSERT_TRUE(result.error.has_value()) << c.path;
    EXPECT_EQ(result.error->kind, TransportFailure::kTimeout) << c.path << ": " << result.error->text;
  }
}

TEST_F(HttpClientTest, AZeroTimeOutIsNoLimit) {
  fake->script("GET", "/late", json{{"delay_ms", 800}, {"body", "late"}});
  struct Case {
    std::chrono::milliseconds client_default;
    std::optional<std::chrono::milliseconds> timeout;
    bool complete;
  } const cases[] = {
      {300ms, std::nullopt, false},
      {300ms, 0ms, true},
      {0ms, std::nullopt, true},
  };
  for (const auto& c : cases) {
    const auto own = *HttpClient::create(c.client_default);
    OutgoingRequest request;
    request.url = fake->base() + "/late";
    request.timeout = c.timeout;
    const auto result = own->send(request);
    EXPECT_EQ(result.complete(), c.complete) << c.client_default.count() << " " << c.timeout.has_value();
    if (c.complete) {
      EXPECT_EQ(result.response->body, "late");
    } else {
      ASSERT_TRUE(result.error.has_value());
      EXPECT_EQ(result.error->kind, TransportFailure::kTimeout);
    }
  }
}

TEST_F(HttpClientTest, AStopRequestEndsAStalledTransfer) {
  fake->script("GET", "/stall", json{{"body", std::string(2000, 'x')}, {"hang_after", 100}});
  std::stop_source stop;
  OutgoingRequest request;
  request.url = fake->base() + "/stall";
  request.timeout = 60s;
  request.stop = stop.get_token();
  // The first piece shows the transfer runs; the stop then ends it well before its limit.
  request.on_body_piece = [&](std::size_t, std::optional<std::uint64_t>) { stop.request_stop(); };
  const auto start = std::chrono::steady_clock::now();
  const auto result = send(request);
  EXPECT_FALSE(result.complete());
  ASSERT_TRUE(result.error.has_value());
  EXPECT_EQ(result.error->kind, TransportFailure::kConnect) << result.error->text;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

TEST_F(HttpClientTest, FollowsRedirectsOnlyWhenAllowed) {
  fake->script("GET", "/moved", json{{"status", 302}, {"headers", {{"Location", "/target"}}}, {"body", "moved"}});
  fake->script("GET", "/target", json{{"body", "here"}});
  OutgoingRequest request;
  request.url = fake->base() + "/moved";
  request.headers = {{"Authorization", "Bearer secret"}};
  request.follow_redirects = false;
  auto result = send(request);
  ASSERT_TRUE(result.complete());
  EXPECT_EQ(result.response->status, 302);
  EXPECT_EQ(result.response->body, "moved");
  EXPECT_TRUE(fake->requests("/target").empty());

  request.headers.clear();
  request.follow_redirects = true;
  result = send(request);
  ASSERT_TRUE(result.complete());
  EXPECT_EQ(result.response->status, 200);
  EXPECT_EQ(result.response->body, "here");
  EXPECT_EQ(fake->requests("/target").size(), 1u);
}

TEST_F(HttpClientTest, ACallReachesTheServiceAtMostTwiceAndOnceWhenNotIdempotent) {
  // The fake reads the whole request, then closes without an answer, after earlier calls left
  // connections open: the library sends the call again on a new connection once the kept one
  // turned out dead, and only then.
  const struct {
    std::string warm_method;  // five calls before, each answered
    std::string method;
    bool send_once;
    std::size_t reached;
  } cases[] = {
      {"POST", "GET", false, 2},
      {"GET", "GET", false, 2},
      {"GET", "HEAD", false, 2},
      {"GET", "GET", true, 1},
      {"GET", "POST", false, 1},
      {"POST", "PUT", false, 1},
      {"GET", "DELETE", false, 1},
  };
  for (const auto& c : cases) {
    fake->reset();
    fake->script("*", "/warm", json{{"body", "ok"}});
    fake->script("*", "/ask", json{{"drop", true}});
    for (int i = 0; i < 5; ++i) {
      OutgoingRequest warm;
      warm.method = c.warm_method;
      warm.url = fake->base() + "/warm";
      ASSERT_TRUE(send(warm).complete());
    }
    OutgoingRequest ask;
    ask.method = c.method;
    ask.url = fake->base() + "/ask";
    ask.send_once = c.send_once;
    if (c.method != "GET" && c.method != "HEAD") ask.body = R"({"q":"штраф"})";
    const auto result = send(ask);
    EXPECT_FALSE(result.response.has_value()) << c.method;
    EXPECT_EQ(fake->requests("/ask").size(), c.reached) << c.warm_method << " then " << c.method << " " << c.send_once;
  }
}

TEST_F(HttpClientTest, ATokenGoesOnlyWhereTheRuleAllowsAndNeverAlongARedirect) {
  FakeServices other;
  other.script("GET", "/ai/v1/limits", json{{"json", json::object()}});
  const std::string port = std::to_string(fake->port());
  const std::string other_port = std::to_string(other.port());
  const struct {
    std::string url;
    bool sent;
  } cases[] = {
      {fake->base() + "/ai/v1/limits", true},
      {"http://localhost:" + port + "/ai/v1/limits", true},
      // A browser reads the backslash as a slash and the host as 127.0.0.1; the transfer reads
      // "127.0.0.1:P\" as user info and 0.0.0.0 as the host.
      {"http://127.0.0.1:" + port + "\\@0.0.0.0:" + other_port + "/ai/v1/limits", false},
      {"http://user@127.0.0.1:" + port + "/ai/v1/limits", false},
      {fake->base() + "/moved", true},
  };
  for (const auto& c : cases) {
    fake->reset();
    fake->script("GET", "/ai/v1/limits", json{{"json", json::object()}});
    fake->script("GET", "/moved", json{{"status", 302}, {"headers", {{"Location", other.base() + "/ai/v1/limits"}}}});
    OutgoingRequest request;
    request.url = c.url;
    request.bearer_token = "tok";
    const auto result = send(request);
    if (c.sent) {
      ASSERT_TRUE(result.complete()) << c.url;
      const auto seen = fake->requests();
      ASSERT_EQ(seen.size(), 1u) << c.url;
      EXPECT_EQ(seen[0]["headers"]["authorization"], "Bearer tok") << c.url;
    } else {
      ASSERT_TRUE(result.error) << c.url;
      EXPECT_EQ(result.error->kind, TransportFailure::kRefused) << c.url;
      EXPECT_TRUE(fake->requests().empty()) << c.url;
    }
  }
  EXPECT_TRUE(other.requests().empty());
}

TEST_F(HttpClientTest, ManyThreadsShareTheClient) {
  constexpr int kThreads = 24;
  constexpr int kRounds = 5;
  for (int i = 0; i < kThreads; ++i) fake->script("POST", "/t/" + std::to_string(i), json{{"json", {{"n", i}}}});
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < kRounds; ++round) {
        OutgoingRequest request;
        request.method = "POST";
        request.url = fake->base() + "/t/" + std::to_string(i);
        request.body = std::to_string(round);
        const auto result = send(request);
        if (!result.complete() || result.response->body != json{{"n", i}}.dump()) failures[i] += "bad answer;";
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(failures[i], "") << i;
  EXPECT_EQ(fake->requests().size(), static_cast<size_t>(kThreads * kRounds));
}

TEST_F(HttpClientTest, SendsMultipartForms) {
  fake->script("POST", "/form", json{{"json", json::object()}});
  OutgoingRequest request;
  request.method = "POST";
  request.url = fake->base() + "/form";
  request.form = {{"file", std::string("RIFF\0\1", 6), "audio.wav", "audio/wav"}, {"lang", "ru", "", ""}};
  ASSERT_TRUE(send(request).complete());
  const auto seen = fake->requests("/form");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0]["headers"]["content-type"].get<std::string>().starts_with("multipart/form-data; boundary="));
  const std::string body = seen[0]["body"];
  EXPECT_NE(body.find(R"(name="file"; filename="audio.wav")"), std::string::npos);
  EXPECT_NE(body.find("Content-Type: audio/wav"), std::string::npos);
  EXPECT_NE(body.find("name=\"lang\"\r\n\r\nru\r\n"), std::string::npos);
}

}  // namespace
}  // namespace qz::net
