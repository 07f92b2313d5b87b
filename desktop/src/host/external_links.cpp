/*
 * Opens a link by walking a list of candidate URLs, one asynchronous attempt at a time. The list
 * is built once, and the answer to each attempt decides whether the next one starts, so the
 * callbacks share ownership of the list after the opening call has returned.
 */
#include "host/external_links.h"

#include <memory>
#include <vector>

#include "platform/url_opener.h"

namespace qz::host {
namespace {

constexpr std::string_view kTelegramWeb = "https://t.me/";

// Asks for tries[next], and for the one after it when that did not open.
void open_first(const UrlOpener& open, std::shared_ptr<const std::vector<std::string>> tries, std::size_t next) {
  if (next == tries->size()) return;
  const std::string& url = (*tries)[next];
  open(url, [open, tries = std::move(tries), next](bool opened) {
    if (!opened) open_first(open, tries, next + 1);
  });
}

}  // namespace

ExternalLinks::ExternalLinks(UrlOpener opener) : opener_(std::move(opener)) {}

ExternalLinks::ExternalLinks() : ExternalLinks(platform::open_with_default_handler) {}

std::string telegram_app_link(const std::string& url) {
  if (url.compare(0, kTelegramWeb.size(), kTelegramWeb) != 0) return {};
  const std::string rest = url.substr(kTelegramWeb.size());
  // A rest of name?start=5 gives domain=name&start=5: the first question mark becomes an ampersand
  // because the new form already has a query of its own.
  const auto q = rest.find('?');
  if (q == std::string::npos) return "tg://resolve?domain=" + rest;
  return "tg://resolve?domain=" + rest.substr(0, q) + "&" + rest.substr(q + 1);
}

void ExternalLinks::open(const std::string& url) const {
  auto tries = std::make_shared<std::vector<std::string>>();
  tries->push_back(url);
  if (std::string app = telegram_app_link(url); !app.empty()) tries->push_back(std::move(app));
  tries->push_back("microsoft-edge:" + url);
  open_first(opener_, std::move(tries), 0);
}

}  // namespace qz::host
