// The listener with a router of test routes, in this process, over real sockets.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "state/app_state.h"
#include "server/http/local_listener.h"
#include "server/http/query.h"
#include "server/http/responses.h"
#include "support/raw_http.h"
#include "support/running_server.h"

namespace qz::server {
namespace {

using std::chrono::milliseconds;
using testing::RawConnection;

// Handlers that wait until the test lets them go, counting how many are waiting.
class Gate {
 public:
  // The gate stays open once opened, so handlers that arrive later pass straight through, though
  // they are still counted.
  void wait() {
    std::unique_lock guard(lock_);
    ++waiting_;
    // Handlers and the test thread wait on the same condition variable, so all must be woken;
    // waking just one could pick a handler and leave the test asleep.
    changed_.notify_all();
    changed_.wait(guard, [this] { return open_; });
  }
  // Returns false when the time runs out before count handlers have arrived. The comparison is "at
  // least", since more may arrive before the test thread wakes.
  bool wait_for_waiting(int count, milliseconds timeout) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, timeout, [&] { return waiting_ >= count; });
  }
  void open() {
    std::lock_guard guard(lock_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  // Counts arrivals and is not lowered when a handler leaves, so it means "waiting now" only while
  // the gate is shut.
  int waiting_ = 0;
  bool open_ = false;
};

// One answer text of 8 MiB for every request of /shared, made once.
const std::shared_ptr<const std::string>& shared_text() {
  // Handlers may ask for this from several threads at once; a function-local static is still
  // initialised just once. The text is 9 + 8,388,608 + 6 bytes long.
  static const auto text = std::make_shared<const std::string>("[\"start\"," + std::string(8 * 1024 * 1024, ' ') + "\"end\"]");
  return text;
}

// Gives each test a listener on a port of its own, served by a background thread. SetUp binds,
// adds the routes, starts the thread and waits for a first answer; TearDown opens the gates, stops
// the listener and joins. The routes cover what the tests need to provoke: echoes, chosen
// statuses, large bodies and handlers that block.
class ListenerTest : public ::testing::Test {
 protected:
  // SetUp asks for this after the object is fully built, so an override in a derived fixture takes
  // effect. The short times here let the tests on idleness and slow headers finish quickly.
  virtual ListenerLimits limits() const {
    ListenerLimits limits;
    limits.idle = milliseconds(1500);
    limits.header_deadline = milliseconds(1500);
    return limits;
  }

  void SetUp() override {
    // Port 0 lets the system choose a free port, so the real number is known only after binding
    // and has to be read from the listener.
    auto bound = LocalListener::bind(0, limits());
    ASSERT_TRUE(bound.ok()) << bound.error().message;
    listener = std::move(*bound);
    auto state = std::make_shared<AppState>(AppStateOptions{
        .law_data_dir = "/nonexistent", .app_data_dir = "/nonexistent", .device_id = "0", .port = listener->port()});
    auto router = std::make_shared<Router>(state);
    // The body is echoed only up to 64 bytes, which keeps answers to 2 MiB requests small;
    // body_size gives the full length in either case.
    router->route("POST", "/echo", [](AppState&, const HttpRequest& r) {
      return json_response(Json{{"body", r.body.size() <= 64 ? r.body : ""}, {"body_size", r.body.size()}, {"target", r.target}});
    });
    router->route("GET", "/ui/laws", [](AppState&, const HttpRequest& r) {
      return json_response(Json{{"q", parse_query(r.query())["q"]}, {"text", std::string(4000, 'a')}});
    });
    // Passes on whatever status the query names, even 0 or -200. The body looks like a complete
    // HTTP answer, so if it were sent after a status that allows no body, the client would read it
    // as a second answer.
    router->route("GET", "/status", [](AppState&, const HttpRequest& r) {
      HttpResponse response;
      response.status = std::stoi(std::string(parse_query(r.query())["code"]));
      response.set_header("Content-Type", "text/html");
      response.body = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsplit!";
      return response;
    });
    router->route("GET", "/file", [this](AppState&, const HttpRequest&) { return json_file_response(dir.path() / "big.json"); });
    // The response holds a pointer to the one shared text, so answers in progress together refer
    // to the same bytes.
    router->route("GET", "/shared", [](AppState&, const HttpRequest&) {
      HttpResponse response;
      response.set_header("Content-Type", "application/json");
      response.shared_body = shared_text();
      return response;
    });
    // This route and the next two block in a gate of their own, each under a different kind of
    // work. A test can therefore use up the threads of one kind and see whether the others still
    // answer.
    router->route("GET", "/outside", [this](AppState&, const HttpRequest&) {
      outside_gate.wait();
      return json_response(Json{{"outside", true}});
    }, Work::kOutside);
    router->route("GET", "/search", [this](AppState&, const HttpRequest&) {
      search_gate.wait();
      return json_response(Json{{"search", true}});
    }, Work::kSearch);
    router->route("GET", "/large", [this](AppState&, const HttpRequest&) {
      large_gate.wait();
      return json_response(Json{{"large", true}});
    }, Work::kLarge);
    // Returns the target as it was received, which shows both that no route matched and that
    // nothing was decoded.
    router->fallback([](AppState&, const HttpRequest& r) { return json_response(Json{{"fallback", r.target}}); });
    // serve runs until stop is called, hence the thread. The router is captured by value, so this
    // shared pointer keeps it alive after SetUp returns.
    thread = std::thread([this, router] { served = listener->serve(router).ok(); });
    // The first answered request shows the server is up.
    for (int i = 0; i < 200; ++i) {
      // A failed request throws and is tried again after 10 ms, up to 200 times, so the server
      // gets at least 2 seconds to start.
      try {
        testing::http_request(listener->port(), "GET", "/");
        return;
      } catch (const std::exception&) {
        std::this_thread::sleep_for(milliseconds(10));
      }
    }
  }
  // The gates open first, so that no handler is still parked when the listener stops and the
  // thread is joined. This also covers a test that a failed assertion ended before it opened them.
  void TearDown() override {
    outside_gate.open();
    search_gate.open();
    large_gate.open();
    listener->stop();
    thread.join();
    EXPECT_TRUE(served);
  }

  // The guard refuses a request without the server's own host and port, so raw requests meant to
  // reach a route need this line. It brings its own line end.
  std::string host_line() const { return "Host: 127.0.0.1:" + std::to_string(listener->port()) + "\r\n"; }

  testing::RawResponse raw(const std::string& bytes) { return testing::send_raw(listener->port(), bytes, 10); }

  testing::TempDir dir;
  Gate outside_gate;
  Gate search_gate;
  Gate large_gate;
  std::unique_ptr<LocalListener> listener;
  std::thread thread;
  // Written by the server thread and read after join, which orders the two accesses without a
  // lock.
  bool served = false;
};

// Encodes a body in the chunked transfer coding: a hexadecimal length, the part, and at the end a
// chunk of length zero. "hello world" with chunk 4 becomes parts of 4, 4 and 3 bytes. chunk must
// not be zero, or the loop would not advance.
std::string chunked(const std::string& body, std::size_t chunk) {
  std::string out;
  for (std::size_t at = 0; at < body.size(); at += chunk) {
    const std::string part = body.substr(at, chunk);
    char size[32];
    std::snprintf(size, sizeof(size), "%zx\r\n", part.size());
    out += size + part + "\r\n";
  }
  return out + "0\r\n\r\n";
}

TEST_F(ListenerTest, RoutesOnTheRawTarget) {
  // %61 is the letter a, so the decoded path would be /ui/laws; landing in the fallback shows that
  // routes are matched on the undecoded path.
  const auto encoded = testing::http_request(listener->port(), "GET", "/ui/l%61ws?q=%D0%B9");
  EXPECT_EQ(encoded.body, R"({"fallback":"/ui/l%61ws?q=%D0%B9"})");
  const auto plain = testing::http_request(listener->port(), "GET", "/ui/laws?q=%D0%B9&q=x");
  // The query plays no part in matching the route, and of two values for one name the last wins.
  EXPECT_EQ(Json::parse(plain.body)["q"], "x");
}

TEST_F(ListenerTest, BodyLimitIsTwoMebibytes) {
  const std::string limit(2 * 1024 * 1024, 'x');
  const auto fits = testing::http_request(listener->port(), "POST", "/echo", {}, limit);
  EXPECT_EQ(fits.status, 200);
  EXPECT_EQ(Json::parse(fits.body)["body_size"], limit.size());

  // One byte past the limit, against a body of exactly 2,097,152 bytes that was accepted above.
  const auto too_big = testing::http_request(listener->port(), "POST", "/echo", {}, limit + "x");
  EXPECT_EQ(too_big.status, 413);
  EXPECT_EQ(too_big.header("cache-control"), "no-store");
}

TEST_F(ListenerTest, FramingAndLimitsOfRawRequests) {
  const std::string post = "POST /echo HTTP/1.1\r\n" + host_line() + "Connection: close\r\n";
  const std::string two_mib(2 * 1024 * 1024, 'x');
  std::string cyrillic;
  // Each letter is two bytes in UTF-8 and six characters once percent-encoded. The query is thus
  // 60,000 characters long, which still fits with the other headers under the 64 KiB (65,536
  // bytes) that the next cases exceed.
  for (int i = 0; i < 10000; ++i) cyrillic += "ж";
  const std::string long_target = "/ui/laws?q=" + testing::percent_encode(cyrillic);
  // Each row is a complete request with its expected status. The last row breaks two rules at
  // once, a foreign host and a length far past the limit; its 403 rather than 413 shows that the
  // guard runs before the length is judged.
  struct Case {
    std::string name;
    std::string request;
    int status;
    std::string body_size;  // "body_size" of the echo; empty: not an echo
  } const cases[] = {
      {"chunked", post + "Transfer-Encoding: chunked\r\n\r\n" + chunked("hello world", 4), 200, "11"},
      {"chunked at the limit", post + "Transfer-Encoding: chunked\r\n\r\n" + chunked(two_mib, 65536), 200, "2097152"},
      {"chunked past the limit", post + "Transfer-Encoding: chunked\r\n\r\n" + chunked(two_mib + "x", 65536), 413, ""},
      {"neither length nor chunks", post + "\r\n", 200, "0"},
      {"form body", post + "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 100000\r\n\r\n" +
                        std::string(100000, 'a'), 200, "100000"},
      {"length abc", post + "Content-Length: abc\r\n\r\n", 400, ""},
      {"length -1", post + "Content-Length: -1\r\n\r\n", 400, ""},
      {"two lengths", post + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello!", 400, ""},
      {"two equal lengths", post + "Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello", 400, ""},
      {"a length listed twice", post + "Content-Length: 5,5\r\n\r\nhello", 400, ""},
      {"header block past 64 KiB", "GET /ui/laws HTTP/1.1\r\n" + host_line() + "X-Big: " + std::string(65536, 'a') + "\r\n\r\n",
       431, ""},
      {"many headers past 64 KiB", [&] {
         std::string r = "GET /ui/laws HTTP/1.1\r\n" + host_line();
         // No single line is long here; the sum is what counts. Each header takes 37 bytes plus
         // the digits of its number, 80,890 bytes in all.
         for (int i = 0; i < 2000; ++i) r += "X-H" + std::to_string(i) + ": " + std::string(30, 'b') + "\r\n";
         return r + "\r\n";
       }(), 431, ""},
      {"request line of 10,000 Cyrillic letters", "GET " + long_target + " HTTP/1.1\r\n" + host_line() + "Connection: close\r\n\r\n",
       200, ""},
      {"guard before the length", "POST /echo HTTP/1.1\r\nHost: evil.example\r\nContent-Length: 99999999\r\n\r\n", 403, ""},
  };
  for (const auto& c : cases) {
    const auto r = raw(c.request);
    EXPECT_EQ(r.status, c.status) << c.name;
    // Holds for refusals as well, including those made before a route is reached.
    EXPECT_EQ(r.header("cache-control"), "no-store") << c.name;
    if (!c.body_size.empty()) {
      // The number is compared as text, so that an empty string in the table can mean that there
      // is no echo to check.
      EXPECT_EQ(Json::parse(r.body)["body_size"].dump(), c.body_size) << c.name;
    }
  }
  // Relies on the chunked case being the first row. Its 11 bytes are under the 64 that /echo
  // repeats, so the joined chunks can be compared.
  EXPECT_EQ(Json::parse(raw(cases[0].request).body)["body"], "hello world");
  // Looks the row up by name, so this text and the one in the table must stay the same.
  const auto& long_line = *std::find_if(std::begin(cases), std::end(cases), [](const Case& c) {
    return c.name == "request line of 10,000 Cyrillic letters";
  });
  EXPECT_EQ(Json::parse(raw(long_line.request).body)["q"], cyrillic);
}

// A transfer coding the server does not decode would leave the body to be read as the next
// request; the answer is one 400 and the end of the connection.
TEST_F(ListenerTest, TransferCodingsOtherThanChunkedAloneAreRefused) {
  // A complete, valid request placed where the body would be. A server that went on reading the
  // connection after the refusal would answer it.
  const std::string smuggled = "GET /ui/laws?q=smuggled HTTP/1.1\r\n" + host_line() + "\r\n";
  const std::string codings[] = {"gzip", "identity", "x", "chunked, gzip", "gzip, chunked", "chunked\r\nTransfer-Encoding: chunked",
                                 "gzip\r\nTransfer-Encoding: chunked"};
  for (const std::string& coding : codings) {
    RawConnection connection(listener->port());
    ASSERT_TRUE(connection.send("POST /echo HTTP/1.1\r\n" + host_line() + "Transfer-Encoding: " + coding + "\r\n\r\n" +
                                smuggled));
    const auto refusal = connection.read_response();
    EXPECT_EQ(refusal.status, 400) << coding;
    EXPECT_EQ(refusal.header("cache-control"), "no-store") << coding;
    // Reading has to fail, as a successful read would mean that the bytes after the refused
    // headers were taken for a request.
    EXPECT_ANY_THROW(connection.read_response(milliseconds(5000))) << coding << ": a second answer came";
  }
  // The name of the coding is matched without regard to case, so this one is decoded: "ab" and "c"
  // arrive as "abc".
  const auto chunked_in_capitals = raw("POST /echo HTTP/1.1\r\n" + host_line() +
                                       "Connection: close\r\nTransfer-Encoding: Chunked\r\n\r\n" + chunked("abc", 2));
  EXPECT_EQ(chunked_in_capitals.status, 200);
  EXPECT_EQ(Json::parse(chunked_in_capitals.body)["body"], "abc");
}

TEST_F(ListenerTest, FixedLengthBodiesWithoutCompressionAndHeadWithoutBody) {
  // The client offers two compressions and the body has 4,000 equal letters, so an answer that
  // could be compressed would show it here.
  const auto get = testing::http_request(listener->port(), "GET", "/ui/laws", {"Accept-Encoding: gzip, br"});
  EXPECT_EQ(get.status, 200);
  EXPECT_FALSE(get.header("Content-Encoding").has_value());
  EXPECT_FALSE(get.header("Transfer-Encoding").has_value());
  EXPECT_EQ(get.header("Content-Length"), std::to_string(get.body.size()));
  EXPECT_EQ(get.header("Content-Type"), "application/json");

  const auto head = testing::http_request(listener->port(), "HEAD", "/ui/laws");
  EXPECT_EQ(head.status, 200);
  // HEAD must announce the length that GET would send, although no body follows.
  EXPECT_EQ(head.header("Content-Length"), std::to_string(get.body.size()));
  EXPECT_EQ(head.body, "");
}

TEST_F(ListenerTest, KeptAliveConnectionAnswersInTurnAndClosesWhenIdle) {
  RawConnection connection(listener->port());
  // HTTP/1.1 keeps a connection open unless told otherwise, so leaving out the Connection header
  // is what makes the reuse below possible.
  const std::string get = "GET /ui/laws?q=1 HTTP/1.1\r\n" + host_line() + "\r\n";
  // Two requests in one write, then a third: all answered in order on one connection.
  ASSERT_TRUE(connection.send(get + "GET /ui/laws?q=2 HTTP/1.1\r\n" + host_line() + "\r\n"));
  EXPECT_EQ(Json::parse(connection.read_response().body)["q"], "1");
  EXPECT_EQ(Json::parse(connection.read_response().body)["q"], "2");
  ASSERT_TRUE(connection.send(get));
  EXPECT_EQ(connection.read_response().status, 200);
  // The fixture's idle limit of 1.5 seconds ends the connection; the 10 seconds only leave room
  // for a slow machine.
  EXPECT_TRUE(connection.closed_within(milliseconds(10000)));
}

TEST_F(ListenerTest, AnAnswerWithoutABodyOrWithoutAStatusNeverBecomesTwoAnswers) {
  // 101, 204 and 304 go out unchanged but without a body. The values outside the range of HTTP
  // statuses, such as 99 and 600, are replaced by 500.
  const struct {
    int status;
    int sent;  // the status that goes out
  } cases[] = {{101, 101}, {204, 204}, {304, 304}, {0, 500}, {99, 500}, {600, 500}, {999, 500}, {-200, 500}};
  for (const auto& c : cases) {
    RawConnection connection(listener->port());
    const std::string code = std::to_string(c.status);
    ASSERT_TRUE(connection.send("GET /status?code=" + code + " HTTP/1.1\r\n" + host_line() + "\r\n"));
    const auto first = connection.read_response(milliseconds(10000));
    EXPECT_EQ(first.status, c.sent) << code;
    if (c.sent != 500) {
      // With no body to follow, there must be no length that would make the client wait for one.
      EXPECT_FALSE(first.header("Content-Length").has_value()) << code;
    }
    // The second request on the same connection is the real check: stray body bytes from the first
    // answer would be read here in place of its own.
    ASSERT_TRUE(connection.send("GET /ui/laws?q=after HTTP/1.1\r\n" + host_line() + "\r\n"));
    const auto second = connection.read_response(milliseconds(10000));
    EXPECT_EQ(second.status, 200) << code;
    EXPECT_EQ(Json::parse(second.body)["q"], "after") << code;
  }
}

TEST_F(ListenerTest, ManyIdleConnectionsDoNotDelayANewRequest) {
  std::vector<std::unique_ptr<RawConnection>> idle;
  const std::string get = "GET /ui/laws HTTP/1.1\r\n" + host_line() + "\r\n";
  // Each connection completes one request and stays open. If open connections each tied up a
  // worker, 500 of them would leave none for the new request.
  for (int i = 0; i < 500; ++i) {
    idle.push_back(std::make_unique<RawConnection>(listener->port()));
    ASSERT_TRUE(idle.back()->send(get));
  }
  for (auto& connection : idle) ASSERT_EQ(connection->read_response().status, 200);
  // Every one of them is now waiting for its next request.
  const auto fresh = testing::send_raw(listener->port(), "GET /ui/laws HTTP/1.1\r\n" + host_line() + "Connection: close\r\n\r\n", 2);
  EXPECT_EQ(fresh.status, 200);
}

TEST_F(ListenerTest, TricklingHeadersEndAtTheDeadlineWithoutHoldingUpOthers) {
  // About 258 bytes sent one every 50 ms take almost 13 seconds, well past the 1.5 second deadline
  // and also past the 8 seconds allowed below. A connection that closes in time was therefore
  // ended by the server before its headers were complete.
  const std::string request = "GET /ui/laws HTTP/1.1\r\n" + host_line() + "X-Slow: " + std::string(200, 's') + "\r\n\r\n";
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 100; ++i) slow.push_back(std::make_unique<RawConnection>(listener->port()));
  std::atomic<bool> stop{false};
  // One byte every 50 ms on every connection: each byte comes well inside any per-read time-out,
  // so only a deadline for the whole header block ends them.
  std::thread trickle([&] {
    for (std::size_t at = 0; at < request.size() && !stop; ++at) {
      // The result of send is ignored on purpose, since the server closes these connections while
      // the loop is still writing.
      for (auto& connection : slow) connection->send(std::string_view(request).substr(at, 1));
      std::this_thread::sleep_for(milliseconds(50));
    }
  });
  const auto normal = testing::send_raw(listener->port(), "GET /ui/laws HTTP/1.1\r\n" + host_line() + "Connection: close\r\n\r\n", 2);
  EXPECT_EQ(normal.status, 200);
  for (auto& connection : slow) EXPECT_TRUE(connection->closed_within(milliseconds(8000)));
  // The thread uses request, slow and stop by reference, so it must be stopped and joined before
  // they go out of scope.
  stop = true;
  trickle.join();
}

TEST_F(ListenerTest, WaitingOutsideCallsAndSearchesLeaveTheQuickRoutesFree) {
  const std::string outside = "GET /outside HTTP/1.1\r\n" + host_line() + "\r\n";
  const std::string search = "GET /search HTTP/1.1\r\n" + host_line() + "\r\n";
  std::vector<std::unique_ptr<RawConnection>> waiting;
  // Sends 260 outside calls and 40 searches. With 256 and 32 of them inside their handlers, the
  // other 4 and 8 are left waiting in line.
  for (int i = 0; i < 300; ++i) {
    waiting.push_back(std::make_unique<RawConnection>(listener->port()));
    ASSERT_TRUE(waiting.back()->send(i < 260 ? outside : search));
  }
  // All outside threads and all search threads are taken.
  ASSERT_TRUE(outside_gate.wait_for_waiting(256, milliseconds(20000)));
  ASSERT_TRUE(search_gate.wait_for_waiting(32, milliseconds(20000)));
  const auto laws = testing::send_raw(listener->port(), "GET /ui/laws HTTP/1.1\r\n" + host_line() + "Connection: close\r\n\r\n", 2);
  EXPECT_EQ(laws.status, 200);
  outside_gate.open();
  search_gate.open();
  // Those that waited in line are answered too: they get a thread once the earlier ones leave, and
  // find the gate already open.
  for (auto& connection : waiting) EXPECT_EQ(connection->read_response().status, 200);
}

TEST_F(ListenerTest, ReadersOfLargeAnswersLeaveTheSearchesAndQuickRoutesFree) {
  // Searches must not block in this test, so their gate is opened at the start and only the large
  // answers are held.
  search_gate.open();
  const std::string large = "GET /large HTTP/1.1\r\n" + host_line() + "\r\n";
  std::vector<std::unique_ptr<RawConnection>> waiting;
  // 40 requests are more than the 32 searches that can run at once, so if large answers used the
  // same threads, the search below would get none.
  for (int i = 0; i < 40; ++i) {
    waiting.push_back(std::make_unique<RawConnection>(listener->port()));
    ASSERT_TRUE(waiting.back()->send(large));
  }
  // Both threads for large answers are taken and the rest wait in line.
  ASSERT_TRUE(large_gate.wait_for_waiting(2, milliseconds(20000)));
  const std::string close = "Connection: close\r\n\r\n";
  EXPECT_EQ(testing::send_raw(listener->port(), "GET /search HTTP/1.1\r\n" + host_line() + close, 2).status, 200);
  EXPECT_EQ(testing::send_raw(listener->port(), "GET /ui/laws HTTP/1.1\r\n" + host_line() + close, 2).status, 200);
  large_gate.open();
  for (auto& connection : waiting) EXPECT_EQ(connection->read_response().status, 200);
}

// A listener that may hold only a few connections at once, kept long enough to count them.
class GatedListenerTest : public ListenerTest {
 protected:
  static constexpr std::size_t kPlaces = 8;
  // Starts from the default limits, without the 1.5 second idle time of the base fixture: a held
  // connection closed for idleness would free a place and spoil the count.
  ListenerLimits limits() const override {
    ListenerLimits limits;
    limits.max_connections = kPlaces;
    return limits;
  }
};

TEST_F(GatedListenerTest, ConnectionsPastTheLimitWaitUntilOneEnds) {
  const std::string get = "GET /ui/laws HTTP/1.1\r\n" + host_line() + "\r\n";
  std::vector<std::unique_ptr<RawConnection>> held;
  for (std::size_t i = 0; i < kPlaces; ++i) {
    held.push_back(std::make_unique<RawConnection>(listener->port()));
    ASSERT_TRUE(held.back()->send(get));
    // Reading the answer proves that the connection has been accepted and holds a place, rather
    // than waiting in the system's queue.
    ASSERT_EQ(held.back()->read_response().status, 200);
  }
  RawConnection waiting(listener->port());
  ASSERT_TRUE(waiting.send(get));
  // Connecting and sending succeed even when the listener has not accepted the connection, because
  // the system queues it. The lack of an answer is the only sign that it waits.
  EXPECT_FALSE(waiting.wait_for_data(milliseconds(300))) << "served past the limit";
  // Destroying the client end frees a place, and the request sent earlier is answered without
  // being sent again.
  held.front().reset();
  EXPECT_EQ(waiting.read_response().status, 200);
  // A connection that the server ends gives its place back too.
  held[1]->send("BROKEN\r\n\r\n");
  EXPECT_TRUE(held[1]->closed_within(milliseconds(10000)));
  // The waiting connection took the first freed place, so all eight were in use again until
  // held[1] ended. This request can be served only through that second place.
  const auto fresh = testing::send_raw(listener->port(), "GET /ui/laws HTTP/1.1\r\n" + host_line() + "Connection: close\r\n\r\n", 10);
  EXPECT_EQ(fresh.status, 200);
}

// Reads the memory this process holds in RAM from the Linux status file, in KiB. The number after
// the label is padded with blanks, which stol skips, and it stops at the unit. Returns 0 if the
// file or the line is missing.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return 0;
}

TEST_F(ListenerTest, StoredFilesAreStreamedNotCopiedPerAnswer) {
  constexpr std::uintmax_t kSize = 32 * 1024 * 1024;
  {
    std::ofstream out(dir.path() / "big.json", std::ios::binary);
    out << "[\"start\"";
  }
  std::filesystem::resize_file(dir.path() / "big.json", kSize);  // the rest reads as zero bytes
  const long before = resident_kib();
  std::vector<std::unique_ptr<RawConnection>> downloads;
  for (int i = 0; i < 4; ++i) {
    downloads.push_back(std::make_unique<RawConnection>(listener->port()));
    ASSERT_TRUE(downloads.back()->send("GET /file HTTP/1.1\r\n" + host_line() + "\r\n"));
  }
  // Every answer has begun; the clients read no further, so the answers wait in the server with
  // whatever they hold. Even one copy of the file per answer would be 128 MiB.
  for (auto& connection : downloads) ASSERT_TRUE(connection->wait_for_data(milliseconds(10000)));
  // Server and test share one process, so the server's buffers are part of this number. The bound
  // of 32 MiB is the size of a single copy, a quarter of what four copies would need.
  EXPECT_LT(resident_kib() - before, 32 * 1024) << "KiB held while four answers of 32 MiB wait";
  std::vector<testing::RawResponse> answers(downloads.size());
  std::vector<std::thread> readers;
  for (std::size_t i = 0; i < downloads.size(); ++i) {
    // i is captured by value because the loop changes it while the threads run. Each thread writes
    // to its own element of a vector that is already full size, so no lock is needed.
    readers.emplace_back([&, i] { answers[i] = downloads[i]->read_response(); });
  }
  for (auto& reader : readers) reader.join();
  for (const auto& r : answers) {
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body.size(), kSize);
    EXPECT_TRUE(r.body.starts_with("[\"start\""));
  }
  const auto head = testing::send_raw(listener->port(), "HEAD /file HTTP/1.1\r\n" + host_line() + "Connection: close\r\n\r\n");
  // The length comes out right for a HEAD as well, where none of the file's bytes are sent.
  EXPECT_EQ(head.header("Content-Length"), std::to_string(kSize));
}

// The default limits: a kept-alive connection waits while its client reads and compares 8 MiB
// answers, which a slowed build (ThreadSanitizer) takes longer than the short fixture limit for.
class DefaultLimitsListenerTest : public ListenerTest {
 protected:
  ListenerLimits limits() const override { return {}; }
};

TEST_F(DefaultLimitsListenerTest, SharedBodiesAreSentWholeNotCopiedPerAnswer) {
  const std::string& text = *shared_text();
  const std::string get = "GET /shared HTTP/1.1\r\n" + host_line() + "\r\n";
  // In turn on one kept-alive connection: whole answers, and a HEAD with the length alone.
  RawConnection kept(listener->port());
  ASSERT_TRUE(kept.send(get + "HEAD /shared HTTP/1.1\r\n" + host_line() + "\r\n" + get));
  const auto first = kept.read_response();
  // An answer to HEAD announces the full length but has no body, so the reader must be told;
  // otherwise it would take the next answer for the missing bytes.
  const auto head = kept.read_response(std::chrono::seconds(30), true);
  const auto second = kept.read_response();
  for (const auto* r : {&first, &second}) {
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->header("Content-Length"), std::to_string(text.size()));
    EXPECT_EQ(r->header("Content-Type"), "application/json");
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 8 MiB texts on a failure.
    EXPECT_TRUE(r->body == text) << "a body of " << r->body.size() << " bytes";
  }
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("Content-Length"), std::to_string(text.size()));
  EXPECT_EQ(head.body, "");
  // The connection is still usable after the HEAD, so the three answers before it were read to
  // their exact ends.
  ASSERT_TRUE(kept.send(get));
  EXPECT_EQ(kept.read_response().body.size(), text.size());

  // Answers that wait for their clients hold no copy of the text each; one copy per answer
  // would be 32 MiB.
  const long before = resident_kib();
  std::vector<std::unique_ptr<RawConnection>> downloads;
  for (int i = 0; i < 4; ++i) {
    downloads.push_back(std::make_unique<RawConnection>(listener->port()));
    ASSERT_TRUE(downloads.back()->send(get));
  }
  for (auto& connection : downloads) ASSERT_TRUE(connection->wait_for_data(milliseconds(10000)));
  // The shared text was made before the first measurement and is not part of the difference. The
  // bound equals one copy, where four copies would add 32 MiB.
  EXPECT_LT(resident_kib() - before, 8 * 1024) << "KiB held while four answers of 8 MiB wait";
  std::vector<testing::RawResponse> answers(downloads.size());
  std::vector<std::thread> readers;
  for (std::size_t i = 0; i < downloads.size(); ++i) {
    readers.emplace_back([&, i] { answers[i] = downloads[i]->read_response(); });
  }
  for (auto& reader : readers) reader.join();
  // Now that the clients read on, the answers that were held back must still arrive complete.
  for (const auto& r : answers) EXPECT_TRUE(r.body == text);
}

}  // namespace
}  // namespace qz::server
