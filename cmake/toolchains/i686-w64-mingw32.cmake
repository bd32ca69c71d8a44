# 32-bit Windows, cross-built with MinGW-w64 (Debian: g++-mingw-w64-i686).
set(MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

# Arithmetic in SSE2, never x87: the x87 unit keeps 80-bit intermediates, which changes the
# last bits of sums and products. Every processor that runs 32-bit Windows 8 or later has SSE2.
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
