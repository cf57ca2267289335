# RE2, the linear-time regular-expression engine of the search's regex:
# queries. Linux links Debian's libre2 (libre2-dev); the Windows build
# compiles the same version from Debian's source package, fetched by
# tools/fetch-re2.sh at configure time (never committed), as a static
# library so Lumidex.exe stays one self-contained file.
if(WIN32)
  set(LUMIDEX_RE2_DIR ${CMAKE_BINARY_DIR}/third_party/re2)
  execute_process(
    COMMAND bash ${CMAKE_SOURCE_DIR}/tools/fetch-re2.sh ${LUMIDEX_RE2_DIR}
    RESULT_VARIABLE fetch_result)
  if(NOT fetch_result EQUAL 0)
    message(FATAL_ERROR "RE2's sources could not be fetched (tools/fetch-re2.sh)")
  endif()
  set(re2_sources util/rune.cc util/strutil.cc)
  foreach(name bitstate compile dfa filtered_re2 mimics_pcre nfa onepass parse perl_groups
               prefilter prefilter_tree prog re2 regexp set simplify stringpiece tostring
               unicode_casefold unicode_groups)
    list(APPEND re2_sources re2/${name}.cc)
  endforeach()
  list(TRANSFORM re2_sources PREPEND ${LUMIDEX_RE2_DIR}/)
  add_library(lumidex_re2 STATIC ${re2_sources})
  target_include_directories(lumidex_re2 SYSTEM PUBLIC ${LUMIDEX_RE2_DIR})
  # Its own optimisation whatever the build type, and its warnings are not ours.
  target_compile_options(lumidex_re2 PRIVATE -O2 -w)
  target_compile_definitions(lumidex_re2 PUBLIC NOMINMAX)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LUMIDEX_RE2 REQUIRED IMPORTED_TARGET re2)
  add_library(lumidex_re2 INTERFACE)
  target_link_libraries(lumidex_re2 INTERFACE PkgConfig::LUMIDEX_RE2)
endif()
