/*
 * Keeps one process-wide update record, built on the first call.
 */
#include "update/update_state.h"

namespace qz::update {

LockedUpdateState& update_state() {
  static LockedUpdateState state;
  return state;
}

}  // namespace qz::update
