# Compiles the committed ZISORT rank table (app/res/zisort.bin) into the core
# as a C++ array, at configure time and again whenever the file changes. It
# needs nothing but CMake, so the mingw cross-build makes the same array.
set(ZISORT_BIN ${CMAKE_SOURCE_DIR}/app/res/zisort.bin)
set(ZISORT_CPP ${CMAKE_BINARY_DIR}/generated/zisort_table.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZISORT_BIN})

file(SIZE ${ZISORT_BIN} zisort_size)
if(NOT zisort_size EQUAL 41804)
  message(FATAL_ERROR "app/res/zisort.bin has ${zisort_size} bytes, not 41804")
endif()
file(READ ${ZISORT_BIN} zisort_hex HEX)
# Two bytes, low first, make one value.
string(REGEX REPLACE "(..)(..)" "0x\\2\\1," zisort_values "${zisort_hex}")
set(zisort_source "// Generated from app/res/zisort.bin by cmake/zisort_table.cmake; do not edit.
#include \"index/collation.h\"

const uint16_t kEmbeddedZisortRanks[kZisortEntries] = {${zisort_values}};
")
# Written only when it changed, so a re-configure does not rebuild the core.
if(EXISTS ${ZISORT_CPP})
  file(READ ${ZISORT_CPP} zisort_old)
endif()
if(NOT zisort_old STREQUAL zisort_source)
  file(WRITE ${ZISORT_CPP} "${zisort_source}")
endif()
target_sources(lumidex_core PRIVATE ${ZISORT_CPP})
