#pragma once
// Per-unit score sums of the word score, reused from question to question: a question adds to
// the units its words name and, when done, resets just those, so that no question clears arrays
// the size of the engine. Free sums wait in the engine's pool, one set per question running at
// once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace qz::search {

struct UnitSums {
  std::vector<double> score;
  std::vector<char> touched;
  std::vector<std::uint32_t> touched_units;
};

// The free sums, all zero. Every UnitScores holds its pool, so a question that ends after the
// engine is dropped (during exit, say) still gives its sums back to a live pool.
class UnitSumsPool {
 public:
  std::unique_ptr<UnitSums> take();
  void give_back(std::unique_ptr<UnitSums> sums);

 private:
  std::mutex lock_;
  std::vector<std::unique_ptr<UnitSums>> free_;
};

class UnitScores {
 public:
  // Sums from the pool for at least `units` units, all zero. Any thread.
  UnitScores(std::shared_ptr<UnitSumsPool> pool, std::size_t units);
  // Resets the touched units and gives the sums back to the pool.
  ~UnitScores();
  UnitScores(const UnitScores&) = delete;
  UnitScores& operator=(const UnitScores&) = delete;

  void add(std::uint32_t unit, double value) {
    double& sum = sums_->score[unit];
    sum = sum + value;
    if (!sums_->touched[unit]) {
      sums_->touched[unit] = 1;
      sums_->touched_units.push_back(unit);
    }
  }
  // The units added to, in the order of their first addition.
  const std::vector<std::uint32_t>& touched() const { return sums_->touched_units; }
  double score(std::uint32_t unit) const { return sums_->score[unit]; }

 private:
  std::shared_ptr<UnitSumsPool> pool_;
  std::unique_ptr<UnitSums> sums_;
};

}  // namespace qz::search
