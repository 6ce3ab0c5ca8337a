# The desktop program's page, icon and build variants; included from
# src/CMakeLists.txt inside the desktop program's block.
#
# The page: web/ is built by Vite from its lock file (node_modules installed
# by scripts/setup) into web/dist, and every file of that output is stored,
# Brotli-compressed, in the generated asset table.
set(QUORVELLE_WEB_DIR ${PROJECT_SOURCE_DIR}/web)
set(QUORVELLE_GENERATED ${CMAKE_CURRENT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${QUORVELLE_GENERATED})

add_executable(embed_assets app/embed/embed_assets.cpp)
target_link_libraries(embed_assets PRIVATE PkgConfig::BROTLI)

# The page's copy of the identity and the development server's copy of the
# development build's policy, written from the program's own values before
# the page is built; rewritten only when they change.
set(QUORVELLE_PAGE_IDENTITY ${QUORVELLE_WEB_DIR}/src/workspace/identity.ts)
set(QUORVELLE_PAGE_POLICY ${QUORVELLE_WEB_DIR}/development-policy.ts)
add_executable(page_identity app/embed/page_identity.cpp app/csp.cpp)
target_link_libraries(page_identity PRIVATE quorvelle)
add_custom_command(OUTPUT ${QUORVELLE_GENERATED}/page_identity.stamp
                   BYPRODUCTS ${QUORVELLE_PAGE_IDENTITY} ${QUORVELLE_PAGE_POLICY}
                   COMMAND page_identity ${QUORVELLE_PAGE_IDENTITY} ${QUORVELLE_PAGE_POLICY}
                   COMMAND ${CMAKE_COMMAND} -E touch ${QUORVELLE_GENERATED}/page_identity.stamp
                   DEPENDS page_identity
                   COMMENT "Writing the page's identity")

file(GLOB_RECURSE QUORVELLE_PAGE_SOURCES CONFIGURE_DEPENDS ${QUORVELLE_WEB_DIR}/src/* ${QUORVELLE_WEB_DIR}/public/*)
list(REMOVE_ITEM QUORVELLE_PAGE_SOURCES ${QUORVELLE_PAGE_IDENTITY})
file(GLOB QUORVELLE_PAGE_CONFIG CONFIGURE_DEPENDS ${QUORVELLE_WEB_DIR}/*.json ${QUORVELLE_WEB_DIR}/*.ts
     ${QUORVELLE_WEB_DIR}/index.html)
list(REMOVE_ITEM QUORVELLE_PAGE_CONFIG ${QUORVELLE_PAGE_POLICY})
add_custom_command(OUTPUT ${QUORVELLE_GENERATED}/stored_files.cpp
                   COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/app/embed/build_page.sh ${QUORVELLE_WEB_DIR}
                           $<TARGET_FILE:embed_assets> ${QUORVELLE_GENERATED}/stored_files.cpp
                   DEPENDS embed_assets ${CMAKE_CURRENT_SOURCE_DIR}/app/embed/build_page.sh
                           ${QUORVELLE_GENERATED}/page_identity.stamp
                           ${QUORVELLE_PAGE_IDENTITY} ${QUORVELLE_PAGE_POLICY}
                           ${QUORVELLE_PAGE_SOURCES} ${QUORVELLE_PAGE_CONFIG}
                   COMMENT "Building the page with Vite and storing it")

# The window icon: icons/32x32.rgba (made by icons/make-icons) compiled in.
set(QUORVELLE_WINDOW_ICON ${PROJECT_SOURCE_DIR}/icons/32x32.rgba)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUORVELLE_WINDOW_ICON})
file(READ ${QUORVELLE_WINDOW_ICON} QUORVELLE_ICON_HEX HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," QUORVELLE_ICON_BYTES "${QUORVELLE_ICON_HEX}")
file(CONFIGURE OUTPUT ${QUORVELLE_GENERATED}/window_icon_pixels.cpp CONTENT
"// Generated from icons/32x32.rgba: the window icon's RGBA pixels.
#include \"app/window_icon.hpp\"

namespace app {

namespace {
constexpr std::uint8_t pixels[] = {@QUORVELLE_ICON_BYTES@};
}  // namespace

std::span<const std::uint8_t> window_icon_pixels() { return pixels; }

}  // namespace app
" @ONLY)

# The parts without GTK, reached by the unit tests.
add_library(quorvelle_app_core STATIC app/context.cpp app/csp.cpp app/assets.cpp app/origin.cpp
            app/colour_scheme.cpp app/web_data.cpp ${QUORVELLE_GENERATED}/stored_files.cpp)
target_link_libraries(quorvelle_app_core PUBLIC quorvelle PkgConfig::BROTLI)

# The window's parts; each variant of the program adds its own entry.
add_library(quorvelle_app_window STATIC app/gtk_shell.cpp app/main_window.cpp app/scheme.cpp app/bridge.cpp
            app/page_lock.cpp app/automation.cpp app/desktop_look.cpp app/window_icon.cpp
            ${QUORVELLE_GENERATED}/window_icon_pixels.cpp)
target_link_libraries(quorvelle_app_window PUBLIC quorvelle_app_core PkgConfig::GTK3 PkgConfig::WEBKITGTK)

# A development build shows the page from the Vite development server
# (`npm run dev` in web/, on 127.0.0.1:1420) instead of the stored one.
option(QUORVELLE_DEVELOPMENT "The desktop program shows the page from the development server" OFF)
add_executable(quorvelle_app app/main.cpp app/run.cpp)
set_target_properties(quorvelle_app PROPERTIES OUTPUT_NAME quorvelle)
target_link_libraries(quorvelle_app PRIVATE quorvelle_app_window)
if(QUORVELLE_DEVELOPMENT)
  target_compile_definitions(quorvelle_app PRIVATE QUORVELLE_DEVELOPMENT)
endif()
# The window tests drive both variants, so a test build has the other too.
if(QUORVELLE_TESTS AND NOT QUORVELLE_DEVELOPMENT)
  add_executable(quorvelle_app_development app/main.cpp app/run.cpp)
  set_target_properties(quorvelle_app_development PROPERTIES OUTPUT_NAME quorvelle-development)
  target_compile_definitions(quorvelle_app_development PRIVATE QUORVELLE_DEVELOPMENT)
  target_link_libraries(quorvelle_app_development PRIVATE quorvelle_app_window)
endif()
