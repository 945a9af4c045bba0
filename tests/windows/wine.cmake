# The Windows suites run as .exe files under Wine (the toolchain file sets
# CMAKE_CROSSCOMPILING_EMULATOR), in a Wine prefix of this build folder.
# Each executable is one ctest test: listing the cases under Wine first
# would start Wine once more per executable for nothing.

set(KV_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)

# Sources that need a POSIX system (descriptors, sockets, fork, X11).
set(KV_POSIX_ONLY_SOURCES
  platform/x11_titler_cue_test.cpp
  tcp/socket_test.cpp
  tcp/tcp_client_test.cpp
  ui_core/watch_test.cpp
)

# Cases that cannot apply on Windows, as GoogleTest filters.
set(KV_WINDOWS_EXCLUDED_CASES
  # Access denied through mode bits: Windows keeps only a read-only flag.
  Utf16TextWriter.OpenFailuresGiveErrno
  UnicodeTextReader.OpenFailures
  ByteTextReader.OpenFailures
  TitlerFilesTest.ReadOnlyFolderKeepsTheOldFile
  # RLIMIT_FSIZE in a forked child.
  TablesTest.FailedWriteIsAFailedRequestAndReplacesNothing
  ProjectTest.SaveThatCannotCompleteLeavesTheOldFile
  # Symbolic links and mode bits through std::filesystem (not in mingw's).
  ProjectTest.SaveReplacesOnlyWhatWritingInPlaceWouldHaveChanged
  # /proc/self/exe.
  DefaultRaceListPath.IsBesideTheExecutable
  # The Linux path rule (a backslash is a name character).
  ResultDirPrefix.PosixCutsAfterTheLastSlashThatStartsAComponent
  # Linux's start-list decoding (UTF-8, else Windows-1252); Windows decodes
  # with the ANSI code page.
  Files/ImportCaseTest.ImportsTheExpectedCompetitors/Utf8Name
  Files/ImportCaseTest.ImportsTheExpectedCompetitors/EncodingPerField
  # Wine lets a replacing move go over a read-only file (Windows refuses);
  # the save's own check for it is not there yet on Windows.
  ProjectTest.SaveOverAWriteProtectedFileFails
)

function(kv_windows_sources area out)
  set(_kept)
  foreach(_f ${${out}})
    file(RELATIVE_PATH _rel ${CMAKE_CURRENT_SOURCE_DIR} ${_f})
    if(NOT _rel IN_LIST KV_POSIX_ONLY_SOURCES)
      list(APPEND _kept ${_f})
    endif()
  endforeach()
  set(${out} ${_kept} PARENT_SCOPE)
endfunction()

# Creates the prefix once, before any suite: parallel first runs would each
# try to create it.
if(NOT TEST wine_prefix)
  add_test(NAME wine_prefix COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init)
  set_tests_properties(wine_prefix PROPERTIES
    FIXTURES_SETUP wine
    TIMEOUT 300
    LABELS windows
    ENVIRONMENT "WINEPREFIX=${KV_WINEPREFIX};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")
endif()

function(kv_wine_test target label)
  set(_filter)
  foreach(_case ${KV_WINDOWS_EXCLUDED_CASES})
    string(APPEND _filter ":${_case}")
  endforeach()
  set(_args)
  if(_filter)
    string(SUBSTRING "${_filter}" 1 -1 _filter)
    set(_args "--gtest_filter=-${_filter}")
  endif()
  add_test(NAME ${target} COMMAND ${target} ${_args})
  set_tests_properties(${target} PROPERTIES
    FIXTURES_REQUIRED wine
    TIMEOUT 300
    LABELS "windows;${label}"
    ENVIRONMENT "WINEPREFIX=${KV_WINEPREFIX};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")
endfunction()
