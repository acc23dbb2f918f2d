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

# The .pc files find their prefix relative to themselves, so the tree works wherever it is installed; installed
# into /usr they name it, since pkg-config leaves out /usr/include and the system's library folder (which must not
# come before the compiler's own) only when they are spelled so. The prefix is known when installing.
file(RELATIVE_PATH qx_pc_relative /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" qx_pc_relative "${qx_pc_relative}")
install(CODE "
  cmake_path(SET qx_prefix NORMALIZE \"\${CMAKE_INSTALL_PREFIX}/\")
  if(qx_prefix STREQUAL \"/usr/\")
    set(qx_pc_variant system)
  else()
    set(qx_pc_variant relocatable)
  endif()")
# qx_pkg_config(<name> <description> <library or empty> <requires> <requires.private> <extra include folder or empty>)
function(qx_pkg_config name description library requires requires_private extra_include)
  set(QX_PC_NAME ${name})
  set(QX_PC_CFLAGS "-I\${includedir}")
  if(extra_include)
    string(APPEND QX_PC_CFLAGS " -I\${includedir}/${extra_include}")
  endif()
  set(QX_PC_DESCRIPTION ${description})
  set(QX_PC_REQUIRES ${requires})
  set(QX_PC_REQUIRES_PRIVATE ${requires_private})
  if(library)
    set(QX_PC_LIBS "-L\${libdir} -l${library}")
  else()
    set(QX_PC_LIBS "")
  endif()
  set(QX_PC_PREFIX "\${pcfiledir}/${qx_pc_relative}")
  set(template ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/qxenvelope.pc.in)
  configure_file(${template} ${PROJECT_BINARY_DIR}/pkgconfig-relocatable/${name}.pc @ONLY)
  set(QX_PC_PREFIX /usr)
  configure_file(${template} ${PROJECT_BINARY_DIR}/pkgconfig-system/${name}.pc @ONLY)
  install(CODE "file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\" TYPE FILE
                     FILES \"${PROJECT_BINARY_DIR}/pkgconfig-\${qx_pc_variant}/${name}.pc\")")
endfunction()
# zlib and libdeflate are the core's own business: only a static link needs them (`pkg-config --static`), and no
# header of ours includes theirs. The component's headers include the core's, so the core is a plain requirement.
qx_pkg_config(qxenvelope-core "${PROJECT_DESCRIPTION}: engine, codec and modern API" qxenvelope-core
              "" "zlib, libdeflate" "")
qx_pkg_config(qxenvelope-component "${PROJECT_DESCRIPTION}: the legacy TBlowfish component" qxenvelope-component
              qxenvelope-core "" qxenvelope/legacy)
qx_pkg_config(qxenvelope "${PROJECT_DESCRIPTION}" "" qxenvelope-component "" "")
