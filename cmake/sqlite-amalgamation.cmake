# SQLite for the Windows build: the official amalgamation, fetched at
# configure time by tools/fetch-sqlite.sh (never committed) and compiled
# here as a static library, so Lumidex.exe stays one self-contained file.
# Ninja compiles sqlite3.c (~45 s) once per build folder and keeps it.
set(LUMIDEX_SQLITE_DIR ${CMAKE_BINARY_DIR}/third_party/sqlite)
execute_process(
  COMMAND bash ${CMAKE_SOURCE_DIR}/tools/fetch-sqlite.sh ${LUMIDEX_SQLITE_DIR}
  RESULT_VARIABLE fetch_result)
if(NOT fetch_result EQUAL 0)
  message(FATAL_ERROR "SQLite's amalgamation could not be fetched (tools/fetch-sqlite.sh)")
endif()

add_library(lumidex_sqlite3 STATIC ${LUMIDEX_SQLITE_DIR}/sqlite3.c)
target_include_directories(lumidex_sqlite3 SYSTEM PUBLIC ${LUMIDEX_SQLITE_DIR})
# Its own optimisation whatever the build type, and its warnings are not ours.
target_compile_options(lumidex_sqlite3 PRIVATE -O2 -w)
target_compile_definitions(lumidex_sqlite3 PRIVATE
  SQLITE_THREADSAFE=1 SQLITE_DQS=0 SQLITE_DEFAULT_MEMSTATUS=0 SQLITE_OMIT_LOAD_EXTENSION)
