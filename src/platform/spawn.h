// Starting a helper program that ends with the program, however it ends.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "status.h"

namespace bm::platform {

struct ChildLaunch {
  std::string program;            // looked up on PATH, as a shell does, when it holds no '/'
  std::vector<std::string> args;  // after the program's name
  int stdout_fd = -1;             // becomes the child's standard output
};

// Starts the program as a child that leads a process group of its own, with
// standard output on `stdout_fd`, standard error on /dev/null, standard
// input, the environment and the working directory ours, every signal at its
// default action and none blocked. The kernel kills it (SIGKILL) when the
// calling thread ends, so call it on a thread that outlives the child: as the
// program dies (kill -9, a crash) the child goes with it. Only the child: what
// it starts in turn is the caller's to end. Answers its pid; fails, leaving
// no child, when the program cannot be started.
Result<pid_t> spawn_child(const ChildLaunch& launch);

}  // namespace bm::platform
