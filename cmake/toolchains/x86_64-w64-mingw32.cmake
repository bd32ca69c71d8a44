# 64-bit Windows, cross-built with MinGW-w64 (Debian: g++-mingw-w64-x86-64). SSE2 is the
# x86-64 baseline, so the arithmetic is in SSE2 already.
set(MINGW_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
