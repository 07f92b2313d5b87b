/*
 * Gives one thread UTF-8 character handling while the object lives. The object must end on the
 * thread that made it, since uselocale acts on the calling thread.
 */
#include "platform/text_locale.h"

#include <locale.h>

namespace qz::platform {

struct Utf8TextOnThisThread::Native {
  locale_t utf8 = nullptr;
  locale_t previous = nullptr;
};

Utf8TextOnThisThread::Utf8TextOnThisThread() : native_(std::make_unique<Native>()) {
  native_->utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  if (native_->utf8 != nullptr) native_->previous = uselocale(native_->utf8);
}

Utf8TextOnThisThread::~Utf8TextOnThisThread() {
  if (native_->utf8 == nullptr) return;
  // A locale still in use must not be freed, so the previous one goes back first.
  uselocale(native_->previous);
  freelocale(native_->utf8);
}

}  // namespace qz::platform
