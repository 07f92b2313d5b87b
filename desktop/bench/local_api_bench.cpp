// Penalty data loading, norm look-ups and table-of-contents re-serialisation over generated
// law data of 10,000 units.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "common/json_text.h"
#include "state/app_state.h"
#include "server/http/http_types.h"
#include "server/routes/law_file_routes.h"
#include "server/routes/norm_route.h"
#include "server/routes/penalty_data.h"
#include "support/raw_http.h"
#include "support/running_server.h"

namespace qz {
namespace {

// Times reading the penalties, finding a norm by uid or reference, and answering a table of
// contents over one generated set of law data. The first call of law() writes the files to a
// temporary folder and opens an AppState on them; later calls share that instance. Norm and
// contents requests are built by hand and passed straight to the handlers, so no socket is in the
// figures.
constexpr int kUnits = 10000;
constexpr int kPartsEvery = 5;  // every fifth article is stored as two part units
// Counts articles, not units: 10 of a full chapter's 50 are split, which gives it 60 entries.
constexpr int kArticlesPerChapter = 50;

// Articles УК 1.1 ... with a few part units, the matching penalties and one table of contents.
struct GeneratedLaw {
  GeneratedLaw() {
    Json units = Json::array();
    Json penalty = Json::object();
    Json chapters = Json::array();
    int article = 0;
    // Five articles give six units, so 8,330 articles make 9,996 and four more end the loop at
    // exactly 10,000.
    while (static_cast<int>(units.size()) < kUnits) {
      ++article;
      // Quotient and remainder together keep each number unique: article 9 is 1.10, article 10 is
      // 2.1 and the last, 8334, is 834.5.
      const std::string number = std::to_string(article / 10 + 1) + "." + std::to_string(article % 10 + 1);
      const std::string uid = "lumora-ук-" + number;
      const std::string body = "Уголовный кодекс | Статья " + number + ". Деяние номер " + std::to_string(article) +
                               "\nТекст статьи о запрете деяния, за которое следует лишение свободы на срок.";
      // Enters one unit in all three documents under the same uid, so that units, penalties and
      // contents agree.
      auto add = [&](const std::string& unit_uid, const std::string& ref) {
        units.push_back({{"uid", unit_uid}, {"ref", ref}, {"title", "Деяние " + std::to_string(article)},
                         {"text", body}, {"code", "УК"}, {"article", number}});
        penalty[unit_uid] = {{"stars", article % 6}, {"term", "12 месяцев"}};
        // Opens a chapter at articles 1, 51, 101 and so on. None of these is split while
        // kPartsEvery is 5, so add runs once for each and no chapter opens twice. Article 1 opens
        // the first one before back() needs it.
        if (article % kArticlesPerChapter == 1) chapters.push_back({{"name", "Глава " + std::to_string(article / kArticlesPerChapter + 1)}, {"items", Json::array()}});
        chapters.back()["items"].push_back({{"uid", unit_uid}, {"article", number}, {"title", "Деяние"}, {"text", body}, {"stars", 2}});
      };
      if (article % kPartsEvery == 0) {
        add(uid + "/1", "УК " + number + " ч. 1");
        add(uid + "/2", "УК " + number + " ч. 2");
        // No unit is stored under this bare uid or reference, only under the forms with a part;
        // the loop leaves both at 834.1.
        parted_uid = uid;
        parted_ref = "УК " + number;
      } else {
        add(uid, "УК " + number);
        // Differs from the stored reference in case and spacing, so a plain string comparison
        // would not find it.
        last_ref = "ук  " + number;
        last_uid = uid;
      }
    }
    const auto law = dir.path() / "law";
    const auto server = law / "server_15_Lumora";
    testing::write_file(law / "servers.json", R"({"laws":["server_15_Lumora"]})");
    testing::write_file(server / "units.json", units.dump(1));
    testing::write_file(server / "penalty.json", penalty.dump(1));
    testing::write_file(server / "codes.json", R"({"УК": "Уголовный кодекс"})");
    testing::write_file(server / "dossier.json", "{}");
    testing::write_file(server / "toc" / "УК.json", Json{{"law", "Уголовный кодекс"}, {"chapters", chapters}}.dump(1));
    state = std::make_shared<AppState>(
        AppStateOptions{.law_data_dir = law, .app_data_dir = dir.path() / "app", .servers = {"server_15_Lumora"}});
  }

  testing::TempDir dir;
  std::shared_ptr<AppState> state;
  std::string last_uid, last_ref, parted_uid, parted_ref;
};

GeneratedLaw& law() {
  static GeneratedLaw* generated = new GeneratedLaw();
  return *generated;
}

server::HttpRequest get(const std::string& target) {
  server::HttpRequest request;
  request.method = "GET";
  request.target = target;
  return request;
}

void BM_FirstPenaltyDataLoad(benchmark::State& st) {
  const auto dir = law().state->law_data_dir / "server_15_Lumora";
  for (auto _ : st) benchmark::DoNotOptimize(server::read_penalty_data(dir));
}
BENCHMARK(BM_FirstPenaltyDataLoad)->Unit(benchmark::kMillisecond);

void BM_Norm(benchmark::State& st, const std::string& query) {
  auto& generated = law();
  const auto request = get("/ui/norm?" + query);
  for (auto _ : st) {
    auto response = server::handle_norm(*generated.state, request);
    if (!response) st.SkipWithError("norm not found");
    benchmark::DoNotOptimize(response);
  }
}
// The macro puts the query expression inside the function it registers, so law() is first called
// when a benchmark runs, and the encoding stays outside the timed loop.
BENCHMARK_CAPTURE(BM_Norm, by_uid, "uid=" + testing::percent_encode(law().last_uid))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Norm, by_uid_parts, "uid=" + testing::percent_encode(law().parted_uid))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Norm, by_ref, "ref=" + testing::percent_encode(law().last_ref))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Norm, by_ref_parts, "ref=" + testing::percent_encode(law().parted_ref))->Unit(benchmark::kMicrosecond);

void BM_Toc(benchmark::State& st, const std::string& query) {
  auto& generated = law();
  const auto request = get("/ui/toc?code=" + testing::percent_encode("УК") + query);
  std::size_t bytes = 0;
  server::TocRoute route;
  for (auto _ : st) {
    auto response = route.toc(*generated.state, request);
    // Keeps the size from the last iteration; a body_bytes of 0 can mean that it got no response.
    bytes = response ? response->body.size() : 0;
    benchmark::DoNotOptimize(response);
  }
  st.counters["body_bytes"] = static_cast<double>(bytes);
}
BENCHMARK_CAPTURE(BM_Toc, stored_file, std::string("&full=true"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Toc, without_texts, std::string())->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qz
