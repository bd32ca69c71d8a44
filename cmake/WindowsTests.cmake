# Tests of the Windows programs, cross-built with MinGW-w64 and run under Wine.

# GoogleTest: Debian ships its sources (package googletest) but no MinGW build of it; the
# tests build it, as the targets GTest::gtest and GTest::gtest_main. Included before the
# project's warning options, which are not its concern.
set(MORVEL_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
    "GoogleTest sources, built for the Windows tests")
if(NOT EXISTS ${MORVEL_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${MORVEL_GOOGLETEST_SOURCE} "
                      "(Debian: apt-get install googletest)")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${MORVEL_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Wine: every program of this build runs through build/.../wine-run, in a Wine prefix of the
# build folder's own, so that a test run neither needs nor changes ~/.wine. The prefix is made
# here, once: Wine's first start takes about 20 s and writes to standard error, which would
# otherwise fall into the first test that runs.
find_program(MORVEL_WINE NAMES wine REQUIRED)
find_program(MORVEL_WINESERVER NAMES wineserver REQUIRED)
set(MORVEL_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(MORVEL_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${MORVEL_WINE_RUN} @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${MORVEL_WINE_RUN})
if(NOT EXISTS ${MORVEL_WINE_PREFIX}/system.reg)
  message(STATUS "Making the Wine prefix ${MORVEL_WINE_PREFIX}")
  execute_process(COMMAND ${MORVEL_WINE_RUN} wineboot --init
                  OUTPUT_FILE ${CMAKE_BINARY_DIR}/wineboot.log
                  ERROR_FILE ${CMAKE_BINARY_DIR}/wineboot.log
                  RESULT_VARIABLE wineboot_status)
  # The prefix is complete once its wineserver has written it out and ended.
  execute_process(COMMAND ${MORVEL_WINE_RUN} wineserver -w)
  if(NOT wineboot_status EQUAL 0 OR NOT EXISTS ${MORVEL_WINE_PREFIX}/system.reg)
    message(FATAL_ERROR "Wine could not make its prefix; see ${CMAKE_BINARY_DIR}/wineboot.log")
  endif()
endif()
