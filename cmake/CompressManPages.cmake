# Run by cpack once the files are staged: compresses the manual pages, as Debian packages
# carry them (morvel.1 becomes morvel.1.gz). gzip -n leaves out the name and the time, so
# the same page always gives the same bytes.
set(staged "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
file(GLOB pages "${staged}/share/man/man*/*.[1-9]")
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9n "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
