# The CMake package: find_package(navsplice CONFIG) gives navsplice::navsplice.
# The targets are installed where they are defined (drape/, program/).
include(CMakePackageConfigHelpers)
set(NAVSPLICE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/navsplice)

install(EXPORT navspliceTargets
        NAMESPACE navsplice::
        FILE navspliceTargets.cmake
        DESTINATION ${NAVSPLICE_PACKAGE_DIR})
configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/navspliceConfig.cmake.in
  ${PROJECT_BINARY_DIR}/navspliceConfig.cmake
  INSTALL_DESTINATION ${NAVSPLICE_PACKAGE_DIR})
# The library's interface is young: only the same major version promises it.
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/navspliceConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
          ${PROJECT_BINARY_DIR}/navspliceConfig.cmake
          ${PROJECT_BINARY_DIR}/navspliceConfigVersion.cmake
        DESTINATION ${NAVSPLICE_PACKAGE_DIR})
