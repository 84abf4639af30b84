// asset_gen PAGE_FOLDER OUTPUT.cpp [SYMBOL]
// Turns a static page folder into the compiled-in asset table.
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "generator.h"

int main(int argc, char** argv) {
  // Usage errors exit with 2; any exception from the steps below exits with 1.
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: asset_gen PAGE_FOLDER OUTPUT.cpp [SYMBOL]\n");
    return 2;
  }
  const std::string symbol = argc == 4 ? argv[3] : "embedded_assets";
  try {
    std::vector<bm::asset_gen::PageFile> files = bm::asset_gen::walk(argv[1]);
    // Added before the table is built so the copied route shares the stream of "/404.html".
    bm::asset_gen::add_not_found_route(files);
    bm::asset_gen::Table table = bm::asset_gen::build_table(std::move(files));
    const std::string source = bm::asset_gen::emit_source(table, symbol);
    // The source goes to a sibling ".tmp" file and is renamed over OUTPUT only after the write has
    // been flushed, so a failed run leaves an existing OUTPUT untouched.
    const std::string tmp = std::string(argv[2]) + ".tmp";
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out << source;
      // Checking the flush catches write failures while the stream is still open; the scope then
      // closes the file before the rename.
      if (!out.flush()) throw std::runtime_error("cannot write " + tmp);
    }
    if (std::rename(tmp.c_str(), argv[2]) != 0) throw std::runtime_error(std::string("cannot write ") + argv[2]);
    std::size_t original = 0, compressed = 0;
    // The compressed side counts each distinct stream once, so duplicate files add to the original
    // total only.
    for (const auto& f : table.files) original += f.bytes.size();
    for (const auto& s : table.streams) compressed += s.size();
    std::printf("asset_gen: %zu entries, %zu streams, %zu script hashes, %zu -> %zu bytes\n", table.files.size(),
                table.streams.size(), table.script_hashes.size(), original, compressed);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "asset_gen: %s\n", e.what());
    return 1;
  }
  return 0;
}
