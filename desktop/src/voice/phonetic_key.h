#pragma once
// The phonetic key that voice correction compares words by: lowercase Russian letters folded
// to a sound class (voiced to voiceless, vowels merged), soft and hard signs dropped, and
// repeats of the previous key character dropped. Every other character passes unchanged.

#include <string>
#include <string_view>

namespace qz::voice {

std::u32string phonetic_key(std::u32string_view word);

}  // namespace qz::voice
