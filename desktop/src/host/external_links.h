#pragma once
// Links that leave the program: the system's handler, then the fall-backs.

#include <functional>
#include <string>

namespace qz::host {

// Starts the system's default handler for a URL's scheme and tells `done` whether that worked,
// then or later.
using UrlOpener = std::function<void(const std::string& url, std::function<void(bool opened)> done)>;

// The opener in use (the platform's by default); tests replace it.
void set_url_opener(UrlOpener opener);

// Tries the URL itself, then for a Telegram web link its application form, then the browser
// form of the URL; stops at the first that opens. Returns without waiting; nothing is reported.
void open_external_link(const std::string& url);

// The application form of a Telegram web link, or empty when the URL is not one.
std::string telegram_app_link(const std::string& url);

}  // namespace qz::host
