# Settings of the Windows build (mingw-w64 toolchain file).
# Every exe lands in bin/, so the programs and the tests that Wine runs sit
# side by side and `make windows` can say where they are.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# Registers a self-checking console program with tools/wine/run-windows-tests.sh:
# it must exit 0 and print "<name without .exe>: ok".
function(lumidex_add_windows_probe exe)
  set_property(GLOBAL APPEND PROPERTY LUMIDEX_WINDOWS_PROBES "probe ${exe}")
endfunction()

# Registers a script of tools/wine/ that drives the built programs end to
# end; it gets the build folder and must print "<name without .sh>: ok".
function(lumidex_add_windows_e2e script)
  set_property(GLOBAL APPEND PROPERTY LUMIDEX_WINDOWS_PROBES "e2e ${script}")
endfunction()
