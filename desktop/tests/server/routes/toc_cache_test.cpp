// The kept copies of the tables of contents without their texts.
#include "server/routes/toc_cache.h"

#include <gtest/gtest.h>

#include "support/running_server.h"

namespace qz::server {
namespace {

using testing::TempDir;
using testing::write_file;

std::string toc_with_title(const std::string& title) {
  return R"({"law":"К","chapters":[{"name":"Глава","items":[{"uid":"u1","title":")" + title +
         R"(","text":"длинный текст статьи"}]}]})";
}

std::string stripped_with_title(const std::string& title) {
  return R"({"chapters":[{"items":[{"title":")" + title + R"(","uid":"u1"}],"name":"Глава"}],"law":"К"})";
}

TEST(StrippedTocCache, KeepsCopiesWithinItsBoundAndReadsChangedFilesAgain) {
  TempDir dir;
  const auto a = dir.path() / "a.json";
  const auto b = dir.path() / "b.json";
  const std::string title(1000, 'a');
  write_file(a, toc_with_title(title));
  write_file(b, toc_with_title(std::string(1000, 'b')));
  // Room for one of the two copies, not both.
  StrippedTocCache cache(2000);

  const auto first = cache.get(a).value();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(*first, stripped_with_title(title));
  EXPECT_EQ(cache.get(a).value(), first) << "parsed again although kept";

  ASSERT_NE(cache.get(b).value(), nullptr);
  const auto after_b = cache.get(a).value();
  EXPECT_NE(after_b, first) << "both copies kept past the bound";
  EXPECT_EQ(*after_b, *first);

  write_file(a, toc_with_title("новый"));
  EXPECT_EQ(*cache.get(a).value(), stripped_with_title("новый"));

  write_file(a, "{not json");
  EXPECT_EQ(cache.get(a).value(), nullptr);
  const auto missing = cache.get(dir.path() / "missing.json");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::not_found);
}

}  // namespace
}  // namespace qz::server
