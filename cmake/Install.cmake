# Install rules: libraries, public headers, the CMake package and one pkg-config file per target (qxenv installs
# itself).
include(CMakePackageConfigHelpers)

set(QX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/qxenvelope)
set(QX_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/qxenvelope)

install(TARGETS qxenvelope_core qxenvelope_component qxenvelope EXPORT qxenvelopeTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The modern API (<qxenvelope/qx.h>) with its generated export and version headers, and the legacy header,
# which code ported unchanged includes as "Blowfish.h" (the package puts include/qxenvelope on the path too).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/qxenvelope/ DESTINATION ${QX_INCLUDE_DIR} FILES_MATCHING PATTERN "*.h"
        PATTERN "Blowfish.h" EXCLUDE)
install(FILES ${QX_GENERATED_INCLUDE}/qxenvelope/export.h ${QX_GENERATED_INCLUDE}/qxenvelope/version.h
              ${PROJECT_SOURCE_DIR}/Blowfish.h DESTINATION ${QX_INCLUDE_DIR})
# The engine and codec headers, for use on their own and because the legacy header holds an engine. Kernels,
# tables, scratch buffers and the zlib allocator stay private.
install(FILES ${PROJECT_SOURCE_DIR}/cipher/Engine.h ${PROJECT_SOURCE_DIR}/cipher/KeyState.h
              ${PROJECT_SOURCE_DIR}/cipher/SecureWipe.h DESTINATION ${QX_INCLUDE_DIR}/cipher)
install(FILES ${PROJECT_SOURCE_DIR}/envelope/Codec.h ${PROJECT_SOURCE_DIR}/envelope/Format.h
              ${PROJECT_SOURCE_DIR}/envelope/Header.h ${PROJECT_SOURCE_DIR}/envelope/Status.h
        DESTINATION ${QX_INCLUDE_DIR}/envelope)
# The framework stand-in and the package, which the component's users program against.
foreach(folder vcl package)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${folder}/ DESTINATION ${QX_INCLUDE_DIR}/${folder} FILES_MATCHING
          PATTERN "*.h")
endforeach()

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
# qx_pkg_config(<name> <description> <library or empty> <requires>)
function(qx_pkg_config name description library requires)
  set(QX_PC_NAME ${name})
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
              "zlib, libdeflate")
qx_pkg_config(qxenvelope-component "${PROJECT_DESCRIPTION}: the legacy TBlowfish component" qxenvelope-component
              qxenvelope-core)
qx_pkg_config(qxenvelope "${PROJECT_DESCRIPTION}" "" qxenvelope-component)
