# End-to-end suites: the real program under Xvfb with a session bus, driven by
# WebKitWebDriver. A suite is one Python unittest file in tests/e2e that uses
# harness.py; register further ones with bm_e2e_suite(NAME FILE).
if(NOT TARGET billowmere)
  return()
endif()

set(BM_E2E_DIR ${CMAKE_SOURCE_DIR}/tests/e2e)

function(bm_e2e_suite name file)
  add_test(NAME ${name}
    COMMAND xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session --
            /usr/bin/python3 ${BM_E2E_DIR}/${file})
  # One display at a time: xvfb-run -a picks its display number racily.
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "BILLOWMERE_BINARY=$<TARGET_FILE:billowmere>;BILLOWMERE_CLI=$<TARGET_FILE:billowmere-cli>;BILLOWMERE_BUILD_DIR=${CMAKE_BINARY_DIR};NO_AT_BRIDGE=1;PYTHONDONTWRITEBYTECODE=1"
    RESOURCE_LOCK bm_e2e_display
    TIMEOUT 600
    LABELS e2e)
endfunction()

bm_e2e_suite(e2e_shell test_shell.py)
bm_e2e_suite(e2e_pages test_pages.py)
bm_e2e_suite(e2e_email_pages test_email_pages.py)
bm_e2e_suite(e2e_reads test_reads.py)
bm_e2e_suite(e2e_analytics test_analytics.py)
bm_e2e_suite(e2e_dashboard test_dashboard.py)
bm_e2e_suite(e2e_settings test_settings.py)
bm_e2e_suite(e2e_downloads test_downloads.py)
bm_e2e_suite(e2e_instance test_instance.py)
bm_e2e_suite(e2e_install test_install.py)
bm_e2e_suite(e2e_frames test_frames.py)
bm_e2e_suite(e2e_overlays test_overlays.py)
bm_e2e_suite(e2e_commands test_commands.py)
bm_e2e_suite(e2e_layout test_layout.py)
bm_e2e_suite(e2e_start test_start.py)
bm_e2e_suite(e2e_quit test_quit.py)
bm_e2e_suite(e2e_a11y test_a11y.py)
bm_e2e_suite(e2e_atspi test_atspi.py)
bm_e2e_suite(e2e_ends test_ends.py)
bm_e2e_suite(e2e_focus test_focus.py)
