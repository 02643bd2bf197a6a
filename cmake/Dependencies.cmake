# Every dependency is a Debian package (see scripts/install-deps.sh).
find_package(PkgConfig REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
# The window's X error handler (pc/host/X11Errors.h).
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(LIBTELNET REQUIRED IMPORTED_TARGET libtelnet)
pkg_check_modules(VTERM REQUIRED IMPORTED_TARGET vterm)
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
if(KAVRO_TESTS)
  find_package(GTest REQUIRED)
  # Tests build compressed streams to send at the modem.
  find_package(ZLIB REQUIRED)
endif()
if(KAVRO_BENCH)
  find_package(benchmark REQUIRED)
endif()
