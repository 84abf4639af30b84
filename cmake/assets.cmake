# Build-time generation: the asset table of the pages, the default window
# icon, the hicolor icons and the desktop entry. Included by the root list
# after billowmere_core is defined.
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)

set(BM_ASSET_GEN_DIR ${CMAKE_SOURCE_DIR}/tools/asset_gen)
set(BM_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${BM_GENERATED_DIR})

add_library(bm_asset_gen_lib STATIC ${BM_ASSET_GEN_DIR}/generator.cpp ${BM_ASSET_GEN_DIR}/icon_art.cpp
            ${BM_ASSET_GEN_DIR}/desktop_entry.cpp)
target_include_directories(bm_asset_gen_lib PUBLIC ${BM_ASSET_GEN_DIR} ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(bm_asset_gen_lib PUBLIC PkgConfig::BROTLI PkgConfig::GLIB)

add_executable(asset_gen ${BM_ASSET_GEN_DIR}/main.cpp)
target_link_libraries(asset_gen PRIVATE bm_asset_gen_lib)

add_executable(icon_gen ${BM_ASSET_GEN_DIR}/icon_gen.cpp)
target_link_libraries(icon_gen PRIVATE bm_asset_gen_lib PkgConfig::LIBPNG)

# ---- icons (the desktop entry is written at install time) ----
set(BM_ICON_SIZES 16 24 32 48 64 128 256)
set(BM_ICON_OUTPUTS ${BM_GENERATED_DIR}/icon_data.cpp)
foreach(size ${BM_ICON_SIZES})
  list(APPEND BM_ICON_OUTPUTS ${BM_GENERATED_DIR}/share/icons/hicolor/${size}x${size}/apps/billowmere.png)
endforeach()
add_custom_command(OUTPUT ${BM_ICON_OUTPUTS}
  COMMAND icon_gen ${BM_GENERATED_DIR}
  DEPENDS icon_gen
  COMMENT "Drawing the application icons"
  VERBATIM)

# ---- the asset table from a page folder ----
# bm_asset_table(OUTPUT FOLDER SYMBOL): a source defining bm::assets::SYMBOL().
function(bm_asset_table output folder symbol)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${folder}/*)
  add_custom_command(OUTPUT ${output}
    COMMAND asset_gen ${folder} ${output} ${symbol}
    DEPENDS asset_gen ${files}
    COMMENT "Generating ${symbol} from ${folder}"
    VERBATIM)
endfunction()

# The program embeds the page build when ui/ is set up, else the fixture pages.
option(BILLOWMERE_UI_PAGES "Embed the page build of ui/ when ui/ is installed" ON)
set(BM_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(BM_EMBEDDED_ASSETS ${BM_GENERATED_DIR}/embedded_assets.cpp)
if(BILLOWMERE_UI_PAGES AND EXISTS ${BM_UI_DIR}/package.json AND EXISTS ${BM_UI_DIR}/node_modules)
  find_program(BM_NPM npm REQUIRED)
  # The page sources: everything in ui/ but the installed packages and the build output.
  file(GLOB ui_top LIST_DIRECTORIES true CONFIGURE_DEPENDS ${BM_UI_DIR}/*)
  set(ui_sources)
  foreach(entry ${ui_top})
    get_filename_component(name ${entry} NAME)
    if(name MATCHES "^(node_modules|out|\\.next|coverage|next-env\\.d\\.ts)$" OR name MATCHES "\\.tsbuildinfo$")
      continue()
    endif()
    if(IS_DIRECTORY ${entry})
      file(GLOB_RECURSE sub CONFIGURE_DEPENDS ${entry}/*)
      list(APPEND ui_sources ${sub})
    else()
      list(APPEND ui_sources ${entry})
    endif()
  endforeach()
  set(ui_stamp ${BM_GENERATED_DIR}/ui_build.stamp)
  add_custom_command(OUTPUT ${ui_stamp}
    COMMAND bash ${BM_ASSET_GEN_DIR}/build_pages.sh ${BM_UI_DIR} ${ui_stamp}
    DEPENDS ${BM_ASSET_GEN_DIR}/build_pages.sh ${ui_sources}
    COMMENT "Building the pages (npm run build in ui/)"
    USES_TERMINAL
    VERBATIM)
  add_custom_command(OUTPUT ${BM_EMBEDDED_ASSETS}
    COMMAND flock ${BM_UI_DIR}/package.json $<TARGET_FILE:asset_gen> ${BM_UI_DIR}/out ${BM_EMBEDDED_ASSETS} embedded_assets
    DEPENDS asset_gen ${ui_stamp}
    COMMENT "Generating embedded_assets from ui/out"
    VERBATIM)
  message(STATUS "Pages: the build of ui/")
else()
  bm_asset_table(${BM_EMBEDDED_ASSETS} ${CMAKE_SOURCE_DIR}/tests/fixtures/pages embedded_assets)
  message(STATUS "Pages: the fixture page set (ui/ is not installed, or BILLOWMERE_UI_PAGES is off)")
endif()

target_sources(billowmere_core PRIVATE ${BM_EMBEDDED_ASSETS} ${BM_GENERATED_DIR}/icon_data.cpp)
add_custom_target(bm_icons ALL DEPENDS ${BM_ICON_OUTPUTS})

# ---- fixture tables for the tests ----
set(BM_FIXTURE_ASSETS
  ${BM_GENERATED_DIR}/fixture_pages.cpp
  ${BM_GENERATED_DIR}/fixture_pages_noindex.cpp
  ${BM_GENERATED_DIR}/fixture_pages_odd.cpp)
bm_asset_table(${BM_GENERATED_DIR}/fixture_pages.cpp ${CMAKE_SOURCE_DIR}/tests/fixtures/pages fixture_pages)
bm_asset_table(${BM_GENERATED_DIR}/fixture_pages_noindex.cpp ${CMAKE_SOURCE_DIR}/tests/fixtures/pages-noindex
               fixture_pages_noindex)
bm_asset_table(${BM_GENERATED_DIR}/fixture_pages_odd.cpp ${CMAKE_SOURCE_DIR}/tests/fixtures/pages-odd
               fixture_pages_odd)
add_library(bm_fixture_assets STATIC EXCLUDE_FROM_ALL ${BM_FIXTURE_ASSETS})
target_link_libraries(bm_fixture_assets PUBLIC billowmere_core)

# What the tests and benchmarks of the pages, the generator and the
# configuration need: the fixture tables, the generator's functions, the
# generated folder and the generator program itself. Test and benchmark
# programs link this one target.
add_library(bm_asset_testing INTERFACE)
target_link_libraries(bm_asset_testing INTERFACE bm_fixture_assets bm_asset_gen_lib)
target_compile_definitions(bm_asset_testing INTERFACE BM_GENERATED_DIR="${BM_GENERATED_DIR}"
                           BM_ASSET_GEN_PATH="$<TARGET_FILE:asset_gen>")
add_dependencies(bm_asset_testing asset_gen bm_icons)

foreach(size ${BM_ICON_SIZES})
  install(FILES ${BM_GENERATED_DIR}/share/icons/hicolor/${size}x${size}/apps/billowmere.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
