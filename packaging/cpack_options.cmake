# Read by cpack for each package. ORVELA_PACKAGE_QUICK=1 in the environment packs a development
# tree quickly (the install test packs the debug build): no debug-symbol packages, light
# compression.
if("$ENV{ORVELA_PACKAGE_QUICK}" STREQUAL "1")
  set(CPACK_DEBIAN_DEBUGINFO_PACKAGE OFF)
  set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
endif()
