# Compiles the committed pinyin reading table (app/res/pinyin.bin) into the
# core as a C++ array, at configure time and again whenever the file
# changes, as cmake/zisort_table.cmake does for the rank table.
set(PINYIN_BIN ${CMAKE_SOURCE_DIR}/app/res/pinyin.bin)
set(PINYIN_CPP ${CMAKE_BINARY_DIR}/generated/pinyin_table.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PINYIN_BIN})

file(SIZE ${PINYIN_BIN} pinyin_size)
file(READ ${PINYIN_BIN} pinyin_hex HEX)
string(REGEX REPLACE "(..)" "0x\\1," pinyin_values "${pinyin_hex}")
set(pinyin_source "// Generated from app/res/pinyin.bin by cmake/pinyin_table.cmake; do not edit.
#include \"search/pinyin_table.h\"

const uint8_t kEmbeddedPinyinBytes[] = {${pinyin_values}};
const size_t kEmbeddedPinyinSize = ${pinyin_size};
")
if(EXISTS ${PINYIN_CPP})
  file(READ ${PINYIN_CPP} pinyin_old)
endif()
if(NOT pinyin_old STREQUAL pinyin_source)
  file(WRITE ${PINYIN_CPP} "${pinyin_source}")
endif()
target_sources(lumidex_core PRIVATE ${PINYIN_CPP})
