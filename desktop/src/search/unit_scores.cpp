/*
 * Lends score arrays to one UnitScores at a time: the constructor takes a set from the pool, and
 * the destructor zeroes the touched entries before returning it, which the next user relies on.
 */
#include "search/unit_scores.h"

#include <utility>

namespace qz::search {

std::unique_ptr<UnitSums> UnitSumsPool::take() {
  {
    std::lock_guard guard(lock_);
    if (!free_.empty()) {
      auto sums = std::move(free_.back());
      free_.pop_back();
      return sums;
    }
  }
  // Allocated after the lock is released, so other threads need not wait for it.
  return std::make_unique<UnitSums>();
}

void UnitSumsPool::give_back(std::unique_ptr<UnitSums> sums) {
  std::lock_guard guard(lock_);
  free_.push_back(std::move(sums));
}

UnitScores::UnitScores(std::shared_ptr<UnitSumsPool> pool, std::size_t units)
    : pool_(std::move(pool)), sums_(pool_->take()) {
  // Arrays only grow; a reused set may be longer than `units`.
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
  pool_->give_back(std::move(sums_));
}

}  // namespace qz::search
