# Unit tests: every tests/unit/*_test.cpp is its own GoogleTest program,
# linked with the shared helpers in tests/unit/support.
find_package(GTest REQUIRED)
include(GoogleTest)

file(GLOB TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/support/*.cpp)
add_library(bm_test_support STATIC ${TEST_SUPPORT_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
# bench/ for the resident-memory reader the benchmarks share.
target_include_directories(bm_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests/unit ${CMAKE_SOURCE_DIR}/bench)
target_link_libraries(bm_test_support PUBLIC billowmere_core billowmere_fakes bm_asset_testing GTest::gtest
                      GTest::gmock)
target_compile_definitions(bm_test_support PUBLIC
  BM_SOURCE_DIR="${CMAKE_SOURCE_DIR}" BM_BINARY_DIR="${CMAKE_BINARY_DIR}"
  BM_CLI_PATH="$<TARGET_FILE:billowmere-cli>")

file(GLOB UNIT_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*_test.cpp)
foreach(src ${UNIT_TESTS})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE bm_test_support GTest::gtest_main)
  add_dependencies(${name} billowmere-cli)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endforeach()

# The shell's own: every tests/unit/shell/*_test.cpp links the shell as well.
# Its suites named *OnADisplay run as one test under Xvfb, one display at a
# time as the end-to-end suites (xvfb-run -a picks its display racily).
if(TARGET billowmere_shell)
  file(GLOB SHELL_UNIT_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/shell/*_test.cpp)
  foreach(src ${SHELL_UNIT_TESTS})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE billowmere_shell bm_test_support GTest::gtest_main)
    gtest_discover_tests(${name} TEST_FILTER "-*OnADisplay.*" DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
    add_test(NAME ${name}_on_a_display
             COMMAND xvfb-run -a -s "-screen 0 800x600x24" $<TARGET_FILE:${name}> "--gtest_filter=*OnADisplay.*")
    set_tests_properties(${name}_on_a_display PROPERTIES RESOURCE_LOCK bm_e2e_display TIMEOUT 120
                         ENVIRONMENT "NO_AT_BRIDGE=1")
  endforeach()
  # The engine's and GTK's functions the bridge and the shell call, wrapped so
  # that the test sees the thread each call comes from.
  if(TARGET bridge_threads_test)
    set(wrapped g_source_attach g_source_unref g_source_destroy g_source_new g_idle_source_new
        g_source_set_callback g_object_ref g_object_unref webkit_script_message_reply_ref
        webkit_script_message_reply_unref webkit_script_message_reply_return_value
        webkit_uri_scheme_request_finish_with_response webkit_uri_scheme_request_finish_error
        webkit_uri_scheme_response_new jsc_value_new_string jsc_value_new_string_from_bytes jsc_value_new_object
        jsc_value_to_string jsc_value_get_context webkit_web_view_evaluate_javascript webkit_web_view_load_uri
        gtk_widget_show gtk_widget_hide gtk_window_present gtk_window_move gtk_window_deiconify
        gtk_window_set_focus_on_map gtk_widget_get_display gdk_display_get_primary_monitor gdk_monitor_get_geometry)
    list(TRANSFORM wrapped PREPEND "LINKER:--wrap=")
    target_link_options(bridge_threads_test PRIVATE ${wrapped})

    # The same test over a shell built with AddressSanitizer and UBSan: an
    # object of the engine let go of early shows as the use of freed memory
    # it is, where it happens.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      set(BM_SHELL_SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
      add_executable(bridge_threads_test_sanitized ${CMAKE_SOURCE_DIR}/tests/unit/shell/bridge_threads_test.cpp
                     ${SHELL_SOURCES})
      target_link_libraries(bridge_threads_test_sanitized PRIVATE bm_test_support GTest::gtest_main
                            PkgConfig::GTK3 PkgConfig::WEBKIT PkgConfig::APPINDICATOR PkgConfig::LIBNOTIFY PkgConfig::X11)
      target_compile_options(bridge_threads_test_sanitized PRIVATE ${BM_SHELL_SANITIZE} -Wno-deprecated-declarations)
      target_link_options(bridge_threads_test_sanitized PRIVATE ${BM_SHELL_SANITIZE} ${wrapped})
      add_test(NAME bridge_threads_test_sanitized
               COMMAND xvfb-run -a -s "-screen 0 800x600x24" $<TARGET_FILE:bridge_threads_test_sanitized>
                       "--gtest_filter=*OnADisplay.*" --gtest_repeat=2)
      # The desktop's libraries keep what they allocate for the process's life.
      set_tests_properties(bridge_threads_test_sanitized PROPERTIES RESOURCE_LOCK bm_e2e_display TIMEOUT 300
                           ENVIRONMENT "NO_AT_BRIDGE=1;ASAN_OPTIONS=detect_leaks=0")
    endif()
  endif()
endif()

# End-to-end suites register themselves here.
include(${CMAKE_SOURCE_DIR}/tests/e2e/e2e.cmake)
