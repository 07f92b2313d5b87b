#include "common/base64.h"

#include <gtest/gtest.h>

namespace qz {
namespace {

TEST(Base64, DecodesWholePaddedTextOnly) {
  const struct {
    const char* text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"", std::string()},
      {"Zg==", std::string("f")},
      {"Zm8=", std::string("fo")},
      {"Zm9v", std::string("foo")},
      {"AP8A", std::string("\0\xff\0", 3)},
      {"+/+/", std::string("\xfb\xff\xbf")},
      {"Zg", std::nullopt},        // padding missing
      {"Zg==Zg==", std::nullopt},  // text after the padding
      {"Zm9v\n", std::nullopt},    // a line break
      {"Zm-v", std::nullopt},      // the URL alphabet
      {"Zm9", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_base64(c.text), c.bytes) << c.text;
}

}  // namespace
}  // namespace qz
