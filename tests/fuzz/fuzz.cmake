# libFuzzer targets under AddressSanitizer and UndefinedBehaviorSanitizer.
# They need clang; scripts/test and scripts/fuzz configure a build of their
# own for them (-DBILLOWMERE_FUZZ=ON with clang-16). The core is instrumented
# in that build too, so that a fault inside it is caught where it happens.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "BILLOWMERE_FUZZ needs clang (configure with CMAKE_CXX_COMPILER=clang++-16)")
endif()

set(BM_SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
target_compile_options(billowmere_core PRIVATE ${BM_SANITIZE} -fsanitize=fuzzer-no-link)
# What else links the core in this build links the sanitizers' runtime too.
target_compile_options(billowmere_fakes PRIVATE ${BM_SANITIZE} -fsanitize=fuzzer-no-link)
target_link_options(billowmere-cli PRIVATE ${BM_SANITIZE} -fsanitize=fuzzer-no-link)

file(GLOB FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
foreach(src ${FUZZ_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/fuzz)
  target_link_libraries(${name} PRIVATE billowmere_core billowmere_fakes)
  target_compile_options(${name} PRIVATE ${BM_SANITIZE} -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE ${BM_SANITIZE} -fsanitize=fuzzer)

  # One deterministic pass over the committed seeds: each file run once.
  string(REGEX REPLACE "_fuzz$" "" corpus ${name})
  file(GLOB seeds CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${corpus}/*)
  if(NOT seeds)
    message(FATAL_ERROR "${name} has no seed corpus in tests/fuzz/corpus/${corpus}")
  endif()
  add_test(NAME ${name}_corpus COMMAND ${name} ${seeds})
  set_tests_properties(${name}_corpus PROPERTIES TIMEOUT 300)
endforeach()

# The value's and the reader's unit tests under the same sanitizers: a read of
# freed memory that an ordinary build may pass over fails here.
find_package(GTest REQUIRED)
add_executable(json_test_sanitized ${CMAKE_SOURCE_DIR}/tests/unit/json_test.cpp)
target_link_libraries(json_test_sanitized PRIVATE billowmere_core GTest::gtest_main)
target_compile_options(json_test_sanitized PRIVATE ${BM_SANITIZE})
target_link_options(json_test_sanitized PRIVATE ${BM_SANITIZE})
add_test(NAME json_test_sanitized COMMAND json_test_sanitized)
set_tests_properties(json_test_sanitized PROPERTIES TIMEOUT 300)
