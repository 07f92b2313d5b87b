#include "host/external_links.h"

#include <mutex>

#include "platform/url_opener.h"

namespace qz::host {
namespace {

constexpr std::string_view kTelegramWeb = "https://t.me/";

std::mutex opener_lock;
UrlOpener& opener_slot() {
  static UrlOpener opener = [](const std::string& url) { return platform::open_with_default_handler(url); };
  return opener;
}

UrlOpener current_opener() {
  std::lock_guard guard(opener_lock);
  return opener_slot();
}

}  // namespace

void set_url_opener(UrlOpener opener) {
  std::lock_guard guard(opener_lock);
  opener_slot() = std::move(opener);
}

std::string telegram_app_link(const std::string& url) {
  if (url.compare(0, kTelegramWeb.size(), kTelegramWeb) != 0) return {};
  const std::string rest = url.substr(kTelegramWeb.size());
  const auto q = rest.find('?');
  if (q == std::string::npos) return "tg://resolve?domain=" + rest;
  return "tg://resolve?domain=" + rest.substr(0, q) + "&" + rest.substr(q + 1);
}

void open_external_link(const std::string& url) {
  const UrlOpener open = current_opener();
  if (open(url)) return;
  if (const std::string app = telegram_app_link(url); !app.empty()) {
    if (open(app)) return;
  }
  open("microsoft-edge:" + url);
}

}  // namespace qz::host
