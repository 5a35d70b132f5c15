# Every outside library the project links, found once here so that the
# folders only name the imported targets.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets DBus)
find_package(nlohmann_json REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(SOUNDTOUCH REQUIRED IMPORTED_TARGET soundtouch)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(SAMPLERATE REQUIRED IMPORTED_TARGET samplerate)
pkg_check_modules(ESPEAKNG REQUIRED IMPORTED_TARGET espeak-ng)
pkg_check_modules(ATSPI REQUIRED IMPORTED_TARGET atspi-2 gobject-2.0 dbus-1)
pkg_check_modules(X11LIBS REQUIRED IMPORTED_TARGET x11 xext xtst xi xscrnsaver xfixes xcb)
# The text of a key's symbol under any layout (keysym to Unicode).
pkg_check_modules(XKBCOMMON REQUIRED IMPORTED_TARGET xkbcommon)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
# The desktop's animation setting (GSettings), read inside the platform layer.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)

find_path(CLD2_INCLUDE_DIR NAMES cld2/public/compact_lang_det.h)
find_library(CLD2_LIBRARY NAMES cld2)
if(NOT CLD2_INCLUDE_DIR OR NOT CLD2_LIBRARY)
  message(FATAL_ERROR "libcld2-dev is missing: run scripts/setup")
endif()
add_library(cld2 INTERFACE IMPORTED)
target_include_directories(cld2 INTERFACE "${CLD2_INCLUDE_DIR}")
target_link_libraries(cld2 INTERFACE "${CLD2_LIBRARY}")

# pocketsphinx: Debian's .pc names an include folder that does not exist, so
# the target is made by hand.
find_path(POCKETSPHINX_INCLUDE_DIR NAMES pocketsphinx.h PATH_SUFFIXES pocketsphinx)
find_path(SPHINXBASE_INCLUDE_DIR NAMES sphinxbase/err.h PATHS /usr/include/x86_64-linux-gnu /usr/include)
find_library(POCKETSPHINX_LIBRARY NAMES pocketsphinx)
find_library(SPHINXBASE_LIBRARY NAMES sphinxbase)
if(NOT POCKETSPHINX_INCLUDE_DIR OR NOT SPHINXBASE_INCLUDE_DIR OR NOT POCKETSPHINX_LIBRARY OR NOT SPHINXBASE_LIBRARY)
  message(FATAL_ERROR "libpocketsphinx-dev is missing: run scripts/setup")
endif()
add_library(pocketsphinx INTERFACE IMPORTED)
target_include_directories(pocketsphinx INTERFACE "${POCKETSPHINX_INCLUDE_DIR}" "${SPHINXBASE_INCLUDE_DIR}"
                                                  "${SPHINXBASE_INCLUDE_DIR}/sphinxbase")
target_link_libraries(pocketsphinx INTERFACE "${POCKETSPHINX_LIBRARY}" "${SPHINXBASE_LIBRARY}")
