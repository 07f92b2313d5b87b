#pragma once
// Routes whose body is read as UTF-8 text: a body that is not is refused before the handler runs,
// so nothing is changed or written.

#include "server/http/router.h"

namespace qz::server {

// The handler behind a UTF-8 check of the request body (400 with a plain-text reason otherwise).
Handler with_text_body(Handler handler);

}  // namespace qz::server
