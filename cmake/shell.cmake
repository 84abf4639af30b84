# The GTK desktop shell (the only code that includes GTK or WebKit) and the program.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
pkg_check_modules(LIBNOTIFY REQUIRED IMPORTED_TARGET libnotify)

file(GLOB SHELL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/*.cpp)
add_library(billowmere_shell STATIC ${SHELL_SOURCES})
target_link_libraries(billowmere_shell PUBLIC billowmere_core PkgConfig::GTK3 PkgConfig::WEBKIT
                      PkgConfig::APPINDICATOR PkgConfig::LIBNOTIFY)
# The indicator's header still uses GTK declarations marked deprecated.
target_compile_options(billowmere_shell PRIVATE -Wno-deprecated-declarations)

add_executable(billowmere ${CMAKE_SOURCE_DIR}/src/main.cpp)
target_link_libraries(billowmere PRIVATE billowmere_shell)
