# Install rules: libraries, public headers, the CMake package and one pkg-config file per target (qxenv installs
# itself).
include(CMakePackageConfigHelpers)

set(QX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/qxenvelope)
set(QX_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/qxenvelope)

install(TARGETS qxenvelope_core qxenvelope_component qxenvelope EXPORT qxenvelopeTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# One include root: the modern API as <qxenvelope/...> with its generated export and version headers, and under
# qxenvelope/legacy the component's header with the stand-in's and the package's, which only the component puts
# on its consumers' path (ported code includes "Blowfish.h"). The engine's headers go there too, because the
# component holds an engine by value; every other internal header stays in the source tree.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/qxenvelope/ DESTINATION ${QX_INCLUDE_DIR} FILES_MATCHING PATTERN "*.h")
install(FILES ${QX_GENERATED_INCLUDE}/qxenvelope/export.h ${QX_GENERATED_INCLUDE}/qxenvelope/version.h
        DESTINATION ${QX_INCLUDE_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/src/cipher/engine.h ${PROJECT_SOURCE_DIR}/src/cipher/key_state.h
        DESTINATION ${QX_INCLUDE_DIR}/legacy/cipher)

install(EXPORT qxenvelopeTargets NAMESPACE qxenvelope:: DESTINATION ${QX_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/qxenvelopeConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/qxenvelopeConfig.cmake INSTALL_DESTINATION ${QX_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/qxenvelopeConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/qxenvelopeConfig.cmake ${PROJECT_BINARY_DIR}/qxenvelopeConfigVersion.cmake
        DESTINATION ${QX_CMAKE_DIR})

# The .pc files find their prefix relative to themselves, so the tree works wherever it is installed.
file(RELATIVE_PATH QX_PC_RELATIVE_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" QX_PC_RELATIVE_PREFIX "${QX_PC_RELATIVE_PREFIX}")
# qx_pkg_config(<name> <description> <library or empty> <requires> <extra include folder or empty>)
function(qx_pkg_config name description library requires extra_include)
  set(QX_PC_NAME ${name})
  set(QX_PC_CFLAGS "-I\${includedir}")
  if(extra_include)
    string(APPEND QX_PC_CFLAGS " -I\${includedir}/${extra_include}")
  endif()
  set(QX_PC_DESCRIPTION ${description})
  set(QX_PC_REQUIRES ${requires})
  if(library)
    set(QX_PC_LIBS "-L\${libdir} -l${library}")
  else()
    set(QX_PC_LIBS "")
  endif()
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/qxenvelope.pc.in ${PROJECT_BINARY_DIR}/${name}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${name}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()
# A static library's users link zlib and libdeflate too, hence among the requirements.
qx_pkg_config(qxenvelope-core "${PROJECT_DESCRIPTION}: engine, codec and modern API" qxenvelope-core
              "zlib, libdeflate" "")
qx_pkg_config(qxenvelope-component "${PROJECT_DESCRIPTION}: the legacy TBlowfish component" qxenvelope-component
              qxenvelope-core qxenvelope/legacy)
qx_pkg_config(qxenvelope "${PROJECT_DESCRIPTION}" "" qxenvelope-component "")
