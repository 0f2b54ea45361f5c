# The Debian package, built by `cpack -G DEB` in a build folder: one package,
# navsplice, with everything the install rules put in place under /usr (the
# program, navsplice-plot and its Python package, the manual pages, the
# library, its headers and its CMake package, and when built the Python
# module navsplice with navsplice-batch).
set(CPACK_PACKAGE_NAME navsplice)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "navsplice maintainers <navsplice@localhost>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "fill the gaps of an EGI navigation track with draped OXTS samples")
set(CPACK_PACKAGE_DESCRIPTION
    "navsplice reads a dense inertial track (OXTS) and a reference navigation
track (EGI), smooths their differences with a zero-phase first-order filter
and writes the reference track with the dense samples draped onto it inside
every gap longer than a threshold. navsplice-plot draws a figure of a run.
The package also holds the merge as a static C++20 library with its headers
and CMake package.")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)

find_program(NAVSPLICE_DPKG dpkg)
if(NAVSPLICE_DPKG)
  execute_process(COMMAND ${NAVSPLICE_DPKG} --print-architecture
                  OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

# navsplice-plot runs in Debian's python3 with numpy and matplotlib. The
# program's shared libraries (GeographicLib's among them) are found by
# dpkg-shlibdeps (dpkg-dev) when it is there, and named without versions
# otherwise. libcrypto (libssl3), which the program loads itself for the
# run record's SHA-256, is named here either way.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3, python3-numpy, python3-matplotlib, libssl3")
# man-db shows the manual pages; minimal systems (containers) often lack it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS man-db)
# Programs built against the packaged library link GeographicLib too.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libgeographiclib-dev")
# The Python module navsplice (in /usr/lib/python3/dist-packages) is built
# for one python3 minor version, whose ABI its extension uses, and needs
# numpy; pandas (to_dataframe), gpxpy (navsplice.io.read_gpx) and Dask
# distributed (campaigns on a cluster) only for the parts that use them.
if(TARGET _navsplice)
  set(_major ${NAVSPLICE_PYTHON_VERSION_MAJOR})
  set(_minor ${NAVSPLICE_PYTHON_VERSION_MINOR})
  math(EXPR _next_minor "${_minor} + 1")
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS
         ", python3 (>= ${_major}.${_minor}), python3 (<< ${_major}.${_next_minor})")
  string(APPEND CPACK_DEBIAN_PACKAGE_RECOMMENDS
         ", python3-pandas, python3-gpxpy, python3-distributed")
  string(APPEND CPACK_PACKAGE_DESCRIPTION
         "\nThe Python module navsplice splices numpy arrays with the same library,\n"
         "reads NMEA and GPX receiver logs, and runs campaigns of pairs on local\n"
         "cores or a Dask cluster (navsplice-batch).")
endif()
find_program(NAVSPLICE_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NAVSPLICE_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  string(PREPEND CPACK_DEBIAN_PACKAGE_DEPENDS
                "libc6, libstdc++6, libgcc-s1, libgeographiclib23, ")
endif()

include(CPack)
