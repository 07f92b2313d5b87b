#include "search/unit_scores.h"

#include <mutex>

namespace qz::search {
namespace {

struct FreeSums {
  std::mutex lock;
  std::vector<std::unique_ptr<UnitScores::Sums>> sums;
};

FreeSums& free_sums() {
  static FreeSums* list = new FreeSums();  // never destroyed: questions may end during exit
  return *list;
}

}  // namespace

UnitScores::UnitScores(std::size_t units) {
  {
    FreeSums& list = free_sums();
    std::lock_guard guard(list.lock);
    if (!list.sums.empty()) {
      sums_ = std::move(list.sums.back());
      list.sums.pop_back();
    }
  }
  if (!sums_) sums_ = std::make_unique<Sums>();
  if (sums_->score.size() < units) {
    sums_->score.resize(units, 0.0);
    sums_->touched.resize(units, 0);
  }
}

UnitScores::~UnitScores() {
  for (const std::uint32_t u : sums_->touched_units) {
    sums_->score[u] = 0.0;
    sums_->touched[u] = 0;
  }
  sums_->touched_units.clear();
  FreeSums& list = free_sums();
  std::lock_guard guard(list.lock);
  list.sums.push_back(std::move(sums_));
}

}  // namespace qz::search
