# The Windows suites run as .exe files under Wine (the toolchain file sets
# CMAKE_CROSSCOMPILING_EMULATOR), in a Wine prefix of this build folder.
# Each executable is one ctest test: listing the cases under Wine first
# would start Wine once more per executable for nothing.

set(KV_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)

# Sources that need a POSIX system (descriptors, sockets, FIFOs, fork, X11,
# a browser).
set(KV_POSIX_ONLY_SOURCES
  files/project_file_test.cpp
  live/live_page_browser_test.cpp
  live/live_page_connection_browser_test.cpp
  platform/fs_test.cpp
  platform/journal_os_test.cpp
  platform/x11_titler_cue_changes_test.cpp
  platform/x11_titler_cue_test.cpp
  platform/x11_window_mirror_test.cpp
  tcp/socket_test.cpp
  tcp/tcp_client_test.cpp
  ui_core/watch_test.cpp
)

# Cases that cannot apply on Windows, as GoogleTest filters.
set(KV_WINDOWS_EXCLUDED_CASES
  # Access denied through mode bits: Windows keeps only a read-only flag.
  TitlerFilesTest.ReadOnlyFolderKeepsTheOldFile
  TitlerFilesTest.NewFilesGetTheUsualModeLessTheUmask
  JournalWriterTest.ReadOnlyFolderTurnsTheJournalOff
  # A move made to fail by a path just past the longest Linux allows.
  JournalKeptTest.FailedMoveIsReportedAndTheNextJournalTakesAnotherName
  # RLIMIT_FSIZE in a forked child.
  TablesTest.FailedWriteIsAFailedRequestAndReplacesNothing
  TitlerFilesTest.FailedWriteIsAFailureAndLeavesTheTargetAsItWas
  # Symbolic links through std::filesystem, which mingw's lacks.
  TitlerFilesTest.PlantedLinksAreNeverWrittenThrough
  TablesTest.PlantedLinksAtTemporaryNamesAreNeverWrittenThrough
  # /proc/self/exe.
  DefaultRaceListPath.IsBesideTheExecutable
  # The Linux path rule (a backslash is a name character).
  ResultDirPrefix.PosixCutsAfterTheLastSlashThatStartsAComponent
  # Linux's start-list decoding (UTF-8, else Windows-1252); Windows decodes
  # with the ANSI code page.
  Files/ImportCaseTest.ImportsTheExpectedCompetitors/Utf8Name
  Files/ImportCaseTest.ImportsTheExpectedCompetitors/EncodingPerField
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
