/*
 * Runs a function on a new thread, asking for the given stack size, and waits for its end.
 */
#include "platform/thread_stack.h"

#include <pthread.h>

#include "common/utf8.h"

namespace qz::platform {

Status run_with_stack(std::size_t bytes, const std::function<void()>& body) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, bytes);
  pthread_t thread;
  auto run = [](void* given) -> void* {
    (*static_cast<const std::function<void()>*>(given))();
    return nullptr;
  };
  // The body is passed by address, which stays valid because the join below comes before the
  // return.
  const int started = pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body));
  pthread_attr_destroy(&attributes);
  // pthread_create returns the error code itself and does not put it in errno.
  if (started != 0) return Error{os_error_text(started)};
  pthread_join(thread, nullptr);
  return ok_status();
}

}  // namespace qz::platform
