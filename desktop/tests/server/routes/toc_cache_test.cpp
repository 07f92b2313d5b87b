// The kept copies of the tables of contents.
#include "server/routes/toc_cache.h"

#include <gtest/gtest.h>

#include "support/running_server.h"

namespace qz::server {
namespace {

using testing::TempDir;
using testing::write_file;

// The keys are deliberately not in alphabetical order, and the item carries a text that the
// stripped copy must lose.
std::string toc_with_title(const std::string& title) {
  return R"({"law":"К","chapters":[{"name":"Глава","items":[{"uid":"u1","title":")" + title +
         R"(","text":"длинный текст статьи"}]}]})";
}

// The same contents without the text and with keys sorted at each level, so whole copies can be
// compared as strings.
std::string stripped_with_title(const std::string& title) {
  return R"({"chapters":[{"items":[{"title":")" + title + R"(","uid":"u1"}],"name":"Глава"}],"law":"К"})";
}

TEST(TocCopyCache, KeepsCopiesWithinItsBoundAndReadsChangedFilesAgain) {
  TempDir dir;
  const auto a = dir.path() / "a.json";
  const auto b = dir.path() / "b.json";
  // Each stripped copy is a little over 1000 bytes, so one fits into 2000 and two do not.
  const std::string title(1000, 'a');
  write_file(a, toc_with_title(title));
  write_file(b, toc_with_title(std::string(1000, 'b')));
  // Room for one of the two copies, not both.
  TocCopyCache cache(2000);
  const auto stripped = toc_without_texts();

  const auto first = cache.get(a, stripped).value();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(*first, stripped_with_title(title));
  // This compares pointers, not texts: the same pointer means the kept copy was handed out again.
  EXPECT_EQ(cache.get(a, stripped).value(), first) << "parsed again although kept";

  ASSERT_NE(cache.get(b, stripped).value(), nullptr);
  const auto after_b = cache.get(a, stripped).value();
  EXPECT_NE(after_b, first) << "both copies kept past the bound";
  // The first copy is still read after it was dropped, so a returned copy has to outlive its place
  // in the cache.
  EXPECT_EQ(*after_b, *first);

  // Another copy of the same file is kept beside it, not in its place.
  const auto whole = cache.get(a, toc_first_chapters(1)).value();
  ASSERT_NE(whole, nullptr);
  EXPECT_NE(whole->find("длинный текст статьи"), std::string::npos);
  EXPECT_EQ(*cache.get(a, stripped).value(), *first);

  write_file(a, toc_with_title("новый"));
  EXPECT_EQ(*cache.get(a, stripped).value(), stripped_with_title("новый"));

  write_file(a, "{not json");
  // A file that exists but does not parse is a success holding null, while a missing file is an
  // error, so callers check both.
  EXPECT_EQ(cache.get(a, stripped).value(), nullptr);
  const auto missing = cache.get(dir.path() / "missing.json", stripped);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::not_found);
}

}  // namespace
}  // namespace qz::server
