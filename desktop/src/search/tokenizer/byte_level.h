#pragma once
// The byte-to-character table of byte-level vocabularies.

#include "search/tokenizer/normalized_string.h"

namespace qz::search {

// Replaces every byte of the text by the character that stands for it.
void byte_level_encode(NormalizedString& s);

}  // namespace qz::search
