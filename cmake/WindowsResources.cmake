# Version information and a manifest in each Windows program, compiled by windres (the
# toolchain's CMAKE_RC_COMPILER). Explorer shows the version under Properties > Details, and
# SmartScreen the product and description; the manifest names the Windows versions the
# programs are written for and declares them aware of long paths.
#
# The programs call the wide (UTF-16) functions of the system throughout, so the manifest sets
# no code page of the process (activeCodePage): the ANSI code page stays the system's, in
# which a name piped by another program may come.

enable_language(RC)

# The copyright line of LICENSE, as the licence gives it.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE morvel_copyright_line REGEX "^Copyright " LIMIT_COUNT 1)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
if(NOT morvel_copyright_line)
  message(FATAL_ERROR "LICENSE has no copyright line for the programs' version information")
endif()

# Version information has four numbers: 1.0 is 1,0,0,0 (and 1.0.0.0 in the manifest).
set(morvel_version_numbers ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR})
foreach(part PATCH TWEAK)
  if("${PROJECT_VERSION_${part}}" STREQUAL "")
    list(APPEND morvel_version_numbers 0)
  else()
    list(APPEND morvel_version_numbers ${PROJECT_VERSION_${part}})
  endif()
endforeach()
list(JOIN morvel_version_numbers "," MORVEL_RC_VERSION_COMMAS)
list(JOIN morvel_version_numbers "." MORVEL_RC_VERSION_DOTS)
# In resource scripts a quote inside a string is doubled.
string(REPLACE "\"" "\"\"" MORVEL_RC_COPYRIGHT "${morvel_copyright_line}")

# Gives the program `target` its resources, with `description` as its FileDescription.
function(morvel_windows_resources target description)
  set(MORVEL_RC_NAME ${target})
  set(MORVEL_RC_DESCRIPTION "${description}")
  set(folder ${CMAKE_BINARY_DIR}/windows-resources)
  set(MORVEL_RC_MANIFEST ${folder}/${target}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.manifest.in ${MORVEL_RC_MANIFEST}
                 @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.rc.in ${folder}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${folder}/${target}.rc)
  # windres reads the manifest while compiling the script.
  set_source_files_properties(${folder}/${target}.rc TARGET_DIRECTORY ${target} PROPERTIES
    OBJECT_DEPENDS ${MORVEL_RC_MANIFEST})
endfunction()
