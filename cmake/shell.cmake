# The GTK desktop shell (the only code that includes GTK or WebKit) and the program.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
pkg_check_modules(LIBNOTIFY REQUIRED IMPORTED_TARGET libnotify)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)

file(GLOB SHELL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/*.cpp)
add_library(billowmere_shell STATIC ${SHELL_SOURCES})
target_link_libraries(billowmere_shell PUBLIC billowmere_core PkgConfig::GTK3 PkgConfig::WEBKIT
                      PkgConfig::APPINDICATOR PkgConfig::LIBNOTIFY PkgConfig::X11)
# The indicator's header still uses GTK declarations marked deprecated.
target_compile_options(billowmere_shell PRIVATE -Wno-deprecated-declarations)

add_executable(billowmere ${CMAKE_SOURCE_DIR}/src/main.cpp)
target_link_libraries(billowmere PRIVATE billowmere_shell)

# ---- install: the program, and the desktop entry that starts it where it lands ----
include(GNUInstallDirs)
install(TARGETS billowmere RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(BM_INSTALL_ENTRY ${CMAKE_BINARY_DIR}/generated/install/billowmere.desktop)
# The prefix is known only when installing (cmake --install --prefix); a
# relative one lies below the folder the install runs in, as the files do.
install(CODE "
  get_filename_component(bm_program \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/billowmere\" ABSOLUTE
                         BASE_DIR \"\${CMAKE_CURRENT_BINARY_DIR}\")
  execute_process(COMMAND \"$<TARGET_FILE:icon_gen>\" --desktop-entry \"\${bm_program}\" \"${BM_INSTALL_ENTRY}\"
                  RESULT_VARIABLE bm_entry_status)
  if(NOT bm_entry_status EQUAL 0)
    message(FATAL_ERROR \"cannot write the desktop entry\")
  endif()")
install(FILES ${BM_INSTALL_ENTRY} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
