#include <cstring>

#include "runtime/crash.h"
#include "shell/shell.h"

namespace bm {

[[noreturn]] void program_entry(const RunOptions& options) {
  install_crash_hook();
  run(options);
}

}  // namespace bm

int main(int argc, char** argv) {
  // The only argument read is "--automation", alone, for the end-to-end tests.
  bm::RunOptions options;
  options.automation = argc == 2 && std::strcmp(argv[1], "--automation") == 0;
  bm::program_entry(options);
}
