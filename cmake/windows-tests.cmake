# Test programs of the Windows build. GoogleTest is built from the sources
# Debian's libgtest-dev ships (there is no mingw package of it), so the same
# *_test.cpp files run under Wine. Only the suites listed here are built:
# the ones whose behaviour depends on the target (records and pools on the
# Win32 heap, byte layouts, collation, the volume reader). Suites that lean
# on POSIX calls (mkdtemp, a shell) stay Linux-only. tools/wine/
# run-windows-tests.sh runs them from the list this file writes.
set(LUMIDEX_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for the Windows build")
set(LUMIDEX_WINDOWS_TESTS
  index/tests/records_test.cpp
  index/tests/name_list_test.cpp
  index/tests/name_list_model_test.cpp
  index/tests/name_tags_test.cpp
  index/tests/key_map_test.cpp
  index/tests/interpolated_search_test.cpp
  index/tests/block_fence_test.cpp
  index/tests/list_locks_test.cpp
  platform/tests/usn_records_test.cpp
  platform/tests/heap_test.cpp
  platform/tests/file_io_test.cpp
  index/tests/collation_test.cpp
  index/tests/keyed_sort_test.cpp
  index/tests/extension_table_test.cpp
  platform/tests/text_encoding_test.cpp
  platform/tests/memory_volume_test.cpp
  index/tests/volume_discovery_test.cpp
  index/tests/volume_scan_test.cpp
  index/tests/file_order_test.cpp
  platform/tests/worker_group_test.cpp
  search/tests/search_pattern_test.cpp
  search/tests/result_vector_test.cpp
  search/tests/query_test.cpp
  search/tests/name_regex_test.cpp
  search/tests/pinyin_test.cpp
  search/tests/query_language_test.cpp
  search/tests/automaton_test.cpp
  search/tests/word_scan_test.cpp
  search/tests/word_scan_slots_test.cpp
  search/tests/line_word_scan_test.cpp
  search/tests/run_search_test.cpp
  search/tests/search_oracle_test.cpp
  search/tests/parallel_pass_test.cpp
  search/tests/tag_walk_test.cpp
  search/tests/pass_pool_test.cpp
  search/tests/list_fast_paths_test.cpp
  search/tests/stored_pair_filter_test.cpp
  search/tests/language_oracle_test.cpp
  search/tests/language_fast_test.cpp
  search/tests/shown_query_test.cpp
  journal/tests/search_concurrent_test.cpp
  filters/tests/file_details_test.cpp
  filters/tests/dir_filter_list_test.cpp
  index/tests/index_image_test.cpp
  platform/tests/durable_file_test.cpp
  platform/tests/folder_lock_test.cpp
  index/tests/index_file_test.cpp
  index/tests/index_load_threads_test.cpp
  index/tests/list_order_test.cpp
  platform/tests/page_block_test.cpp
  index/tests/index_save_outcome_test.cpp
  index/tests/damage_note_test.cpp
  platform/tests/ntfs_image_test.cpp
  app/tests/command_line_test.cpp
  app/tests/cell_text_test.cpp
  app/tests/window_layout_test.cpp
  app/tests/result_rows_test.cpp
  app/tests/result_sort_test.cpp
  app/tests/clipboard_formats_test.cpp
  app/tests/json_writer_test.cpp
  app/win/tests/drag_out_test.cpp
  app/win/tests/file_operations_test.cpp
  app/win/tests/keystroke_updates_test.cpp
  )

set(LUMIDEX_WINDOWS_TEST_LIST ${CMAKE_BINARY_DIR}/windows-tests.txt)
set(windows_test_lines "")

if(EXISTS ${LUMIDEX_GTEST_SOURCE_DIR}/CMakeLists.txt)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  # GoogleTest's own warnings are not ours to fix.
  add_subdirectory(${LUMIDEX_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

  file(GLOB LUMIDEX_TEST_SUPPORT CONFIGURE_DEPENDS tests/support/*.cpp)
  if(LUMIDEX_TEST_SUPPORT)
    add_library(lumidex_test_support STATIC ${LUMIDEX_TEST_SUPPORT})
    target_link_libraries(lumidex_test_support PUBLIC lumidex_core lumidex_app_common gtest)
  endif()

  foreach(relative ${LUMIDEX_WINDOWS_TESTS})
    set(source ${CMAKE_SOURCE_DIR}/${relative})
    if(NOT EXISTS ${source})
      continue()  # a suite that has not landed yet
    endif()
    get_filename_component(name ${source} NAME_WE)
    add_executable(${name} ${source})
    target_link_libraries(${name} PRIVATE lumidex_core lumidex_app_common gtest_main gmock)
    if(TARGET lumidex_test_support)
      target_link_libraries(${name} PRIVATE lumidex_test_support)
    endif()
    # Under Wine the Linux root is drive Z:, so the tree is reached there.
    target_compile_definitions(${name} PRIVATE
      LUMIDEX_SOURCE_DIR="Z:${CMAKE_SOURCE_DIR}" LUMIDEX_BINARY_DIR="Z:${CMAKE_BINARY_DIR}")
    # A suite that puts windows on a screen (a drag onto a drop target, a
    # status bar) runs under an X server of its own.
    if(name STREQUAL drag_out_test OR name STREQUAL keystroke_updates_test)
      string(APPEND windows_test_lines "screen-gtest ${name}.exe\n")
    else()
      string(APPEND windows_test_lines "gtest ${name}.exe\n")
    endif()
  endforeach()
  # The window's own suites test code of the window library.
  foreach(name drag_out_test file_operations_test keystroke_updates_test)
    if(TARGET ${name})
      target_link_libraries(${name} PRIVATE lumidex_window)
    endif()
  endforeach()
else()
  message(WARNING "No GoogleTest sources in ${LUMIDEX_GTEST_SOURCE_DIR}: only the probe runs under Wine")
endif()

# Plain programs that check themselves: "<kind> <exe relative to the build dir>".
# app/ and tools/ add theirs with lumidex_add_windows_probe() before this runs.
get_property(probe_lines GLOBAL PROPERTY LUMIDEX_WINDOWS_PROBES)
foreach(line ${probe_lines})
  string(APPEND windows_test_lines "${line}\n")
endforeach()
file(WRITE ${LUMIDEX_WINDOWS_TEST_LIST} "${windows_test_lines}")
