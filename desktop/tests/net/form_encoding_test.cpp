#include <gtest/gtest.h>

#include "net/form_encoding.h"

namespace qz::net {
namespace {

TEST(UrlEscaping, QueryAndPathKeepOnlyTheirSafeBytes) {
  struct Case {
    std::string text;
    std::string query;
    std::string path;
  } const cases[] = {
      {"aZ09*-._~/", "aZ09*-._%7E%2F", "aZ09%2A-._~/"},
      {"a b+c", "a+b%2Bc", "a%20b%2Bc"},
      {"&=?#%", "%26%3D%3F%23%25", "%26%3D%3F%23%25"},
      {"дом", "%D0%B4%D0%BE%D0%BC", "%D0%B4%D0%BE%D0%BC"},
      {std::string("\0\x7f", 2), "%00%7F", "%00%7F"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(form_url_encode(c.text), c.query) << c.text;
    EXPECT_EQ(url_path_escape(c.text), c.path) << c.text;
  }
}

}  // namespace
}  // namespace qz::net
