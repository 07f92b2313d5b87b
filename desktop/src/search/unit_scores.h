#pragma once
// Per-unit score sums of the word score, reused from question to question: a question adds to
// the units its words name and, when done, resets just those, so that no question clears arrays
// the size of the engine. Free sums wait in a process-wide list, one set per question running at
// once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qz::search {

class UnitScores {
 public:
  // Sums for at least `units` units, all zero. Any thread.
  explicit UnitScores(std::size_t units);
  // Resets the touched units and gives the sums back to the list.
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

  struct Sums {
    std::vector<double> score;
    std::vector<char> touched;
    std::vector<std::uint32_t> touched_units;
  };

 private:
  std::unique_ptr<Sums> sums_;
};

}  // namespace qz::search
