# Project-wide warning and sanitizer flags, applied to our own targets through
# kavro_options (an INTERFACE library every target links).
add_library(kavro_options INTERFACE)
target_compile_options(kavro_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
  -Wunused -Woverloaded-virtual -Wimplicit-fallthrough)
# -Wnull-dereference is left out: at -O2 GCC 12 reports it inside libstdc++
# stream iterators where no null pointer exists.
if(KAVRO_WERROR)
  target_compile_options(kavro_options INTERFACE -Werror)
endif()
target_include_directories(kavro_options INTERFACE ${PROJECT_SOURCE_DIR})
if(KAVRO_SANITIZE)
  target_compile_options(kavro_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(kavro_options INTERFACE -fsanitize=address,undefined)
endif()
find_package(Threads REQUIRED)
target_link_libraries(kavro_options INTERFACE Threads::Threads)
