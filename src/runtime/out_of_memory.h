// Running out of memory as an answer instead of the end of the program.
#pragma once

#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/poisoning_mutex.h"
#include "status.h"

namespace bm {

// The answer of a call that ran out of memory.
inline constexpr std::string_view kNotEnoughMemory = "Not enough memory to run this command";

// Runs `work`, a call or a part of one (reading its arguments, the command,
// writing its answer, one pass of a background loop), and answers what it
// answers: a Reply, Status, Result or anything else made from an Error.
// Running out of memory anywhere in it answers the error kNotEnoughMemory
// instead of ending the program: as the exception leaves, the memory the
// work held is freed and its transaction rolled back, so the locks it
// unwound through are not taken as crashed.
template <class Work>
auto within_memory(Work&& work) -> decltype(work()) {
  const PoisoningMutex::MarksSince since;
  try {
    return std::forward<Work>(work)();
  } catch (const std::bad_alloc&) {
    since.forgive();
  }
  return decltype(work()){Error{std::string(kNotEnoughMemory)}};
}

}  // namespace bm
