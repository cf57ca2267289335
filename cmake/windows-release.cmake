# What `make windows` ships beside Lumidex.exe: the project's LICENSE and the
# notices of the libraries compiled in; the exe itself is stripped (its
# version resource comes from app/win/lumidex.rc).
set(LUMIDEX_NOTICES ${CMAKE_BINARY_DIR}/bin/THIRD-PARTY-NOTICES.txt)
set(notice_inputs
  ${LUMIDEX_SQLITE_DIR}/sqlite3.h
  ${LUMIDEX_RE2_DIR}/LICENSE
  /usr/share/doc/unicode-data/copyright
  /usr/share/doc/mingw-w64-x86-64-dev/copyright)
add_custom_command(
  OUTPUT ${LUMIDEX_NOTICES}
  COMMAND ${CMAKE_COMMAND} -D OUT=${LUMIDEX_NOTICES}
    -D SQLITE_HEADER=${LUMIDEX_SQLITE_DIR}/sqlite3.h -D RE2_LICENSE=${LUMIDEX_RE2_DIR}/LICENSE
    -D UNICODE_COPYRIGHT=/usr/share/doc/unicode-data/copyright
    -D MINGW_COPYRIGHT=/usr/share/doc/mingw-w64-x86-64-dev/copyright
    -P ${CMAKE_SOURCE_DIR}/cmake/write-notices.cmake
  DEPENDS ${notice_inputs} ${CMAKE_SOURCE_DIR}/cmake/write-notices.cmake
  COMMENT "Writing the notices of the libraries in Lumidex.exe")
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/bin/LICENSE
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/bin/LICENSE
  DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)
add_custom_target(lumidex_release_files ALL DEPENDS ${LUMIDEX_NOTICES} ${CMAKE_BINARY_DIR}/bin/LICENSE)
add_dependencies(Lumidex lumidex_release_files)
target_link_options(Lumidex PRIVATE -s)
