# Installation: the shared library (soname libvexa.so.<major>), the static
# library, the public headers, a CMake package (find_package(vexa CONFIG)
# giving vexa::vexa and vexa::vexa_static) and a pkg-config file.
include(CMakePackageConfigHelpers)

set(VEXA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vexa)

install(TARGETS vexa vexa_static EXPORT vexaTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# vexa.h and the family headers it includes, which keep their vexa/ folder.
vexa_public_headers(${PROJECT_SOURCE_DIR}/include/vexa.h vexa_headers)
list(REMOVE_AT vexa_headers 0)
install(FILES ${PROJECT_SOURCE_DIR}/include/vexa.h ${PROJECT_SOURCE_DIR}/include/vexa.hpp
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${vexa_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vexa)
install(EXPORT vexaTargets NAMESPACE vexa:: DESTINATION ${VEXA_CMAKE_DIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vexaConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/vexaConfig.cmake
                              INSTALL_DESTINATION ${VEXA_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vexaConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vexaConfig.cmake ${PROJECT_BINARY_DIR}/vexaConfigVersion.cmake
        DESTINATION ${VEXA_CMAKE_DIR})

# The pkg-config file finds its prefix relative to itself, so an install
# relocated with --prefix at install time stays correct.
file(RELATIVE_PATH VEXA_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${PROJECT_SOURCE_DIR}/cmake/vexa.pc.in ${PROJECT_BINARY_DIR}/vexa.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vexa.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
