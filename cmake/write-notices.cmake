# Writes the notices of the code compiled into Lumidex.exe (run with
# cmake -P at build time, as the libraries are fetched then):
#   -D OUT=file -D SQLITE_HEADER=sqlite3.h -D RE2_LICENSE=LICENSE
#   -D UNICODE_COPYRIGHT=... -D MINGW_COPYRIGHT=...
# Every input must exist: a release without a library's notice is refused.
foreach(input SQLITE_HEADER RE2_LICENSE UNICODE_COPYRIGHT MINGW_COPYRIGHT)
  if(NOT EXISTS "${${input}}")
    message(FATAL_ERROR "notices: ${input} (${${input}}) is missing")
  endif()
endforeach()

file(READ "${SQLITE_HEADER}" sqlite_header)
string(REGEX MATCH "#define SQLITE_VERSION +\"([0-9.]+)\"" _ "${sqlite_header}")
set(sqlite_version "${CMAKE_MATCH_1}")
string(REGEX MATCH "The author disclaims copyright[^*]*\\*\\*[^*]*\\*\\*[^*]*\\*\\*[^*]*\\*\\*[^*]*\\*\\*[^*]*"
       sqlite_blessing "${sqlite_header}")
string(REGEX REPLACE "\n\\*\\* ?" "\n" sqlite_blessing "${sqlite_blessing}")
if(sqlite_version STREQUAL "" OR sqlite_blessing STREQUAL "")
  message(FATAL_ERROR "notices: no version or notice in ${SQLITE_HEADER}")
endif()
file(READ "${RE2_LICENSE}" re2_license)
file(READ "${UNICODE_COPYRIGHT}" unicode_copyright)
file(READ "${MINGW_COPYRIGHT}" mingw_copyright)

set(rule "================================================================================")
file(WRITE "${OUT}" "Lumidex.exe compiles in the following code of others. Their notices follow.

${rule}
1. SQLite ${sqlite_version} (the companion export's database)
${rule}
${sqlite_blessing}

${rule}
2. RE2 (the regex: queries), from Debian's source package re2
${rule}
${re2_license}
${rule}
3. Unicode data: the pinyin readings come from the Unicode Han database
   (Unihan_Readings.txt of Debian's unicode-data), the pinyin ranks from
   ICU's pinyin collation, whose data is under the same licence
${rule}
${unicode_copyright}
${rule}
4. mingw-w64: the C runtime and winpthreads, linked statically
${rule}
${mingw_copyright}
${rule}
5. GCC's libstdc++ and libgcc, linked statically, are under the GPL version 3
   with the GCC Runtime Library Exception, which sets no condition on a
   program compiled with them.
${rule}
")
