// Writes vectors.f32 for a chunks.json with the program's own embedding code, so that stored
// unit vectors and query vectors come from the same tokenizer, model run and pooling.
//   qz_embed_units <model dir> <chunks.json> <vectors.f32>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "common/json_text.h"
#include "search/embedding_model.h"
#include "search/engine.h"

int main(int argc, char** argv) {
  using namespace qz::search;
  if (argc != 4) {
    std::cerr << "usage: qz_embed_units <model dir> <chunks.json> <vectors.f32>\n";
    return 2;
  }
  auto model = load_embedding_model(argv[1]);
  if (!model) {
    std::cerr << "model: " << model.error().message << "\n";
    return 1;
  }
  const auto text = qz::read_file_bytes(argv[2]);
  if (!text) {
    std::cerr << "cannot read " << argv[2] << "\n";
    return 1;
  }
  auto records = parse_engine_json(*text);
  if (!records) {
    std::cerr << argv[2] << ": " << records.error().message << "\n";
    return 1;
  }
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  std::size_t units = 0;
  for (const Chunk& chunk : records->chunks) {
    std::vector<const std::string*> texts = {&chunk.text};
    for (const auto& phrase : chunk.phrases) texts.push_back(&phrase);
    for (const std::string* unit : texts) {
      const auto vector = embed_text(**model, *unit);
      if (!vector || vector->size() != records->dim) {
        std::cerr << "unit " << units << ": no vector of " << records->dim << " floats\n";
        return 1;
      }
      out.write(reinterpret_cast<const char*>(vector->data()), static_cast<std::streamsize>(vector->size() * 4));
      ++units;
    }
  }
  out.close();
  if (!out) {
    std::cerr << "cannot write " << argv[3] << "\n";
    return 1;
  }
  return 0;
}
