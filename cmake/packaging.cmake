# The packages CPack makes from the install rules (cpack in the build tree): on Linux a Debian
# package of the programs and textures, dot3demo, and a development package, libdot3image-dev,
# of the image library's headers, libraries and CMake and pkg-config files; on Windows one .zip
# with bin, Textures, the README and the licence. Included last, when every install rule is known.
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each package's description starts with its summary line. CPACK_PACKAGE_DESCRIPTION_SUMMARY
# stays unset: CPack would put that one line in front of every package's description. Debian
# shows the lines as they stand: at most 80 characters each.
set(CPACK_PACKAGE_DESCRIPTION
    "Per-pixel lit OpenGL room with stencil shadows, and its texture tools
A real-time demonstration in the style of the fixed-function OpenGL era:
a closed stone room with two floating wooden slabs, lit per pixel by two
moving point lights through DOT3 texture combiners and a generated 3D light
volume, with stencil shadow volumes and light coronas. The package holds the
demo, its headless frame capture, the imgconv texture tool, the texture
generator and the textures it made.")
set(CPACK_PACKAGE_CONTACT "DOT3 room developers <dot3demo@example.org>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)

# The programs' component, and every other component (the image library's, whatever it names
# its files) in the development group.
get_cmake_property(components COMPONENTS)
set(development_components ${components})
list(REMOVE_ITEM development_components programs)
set(CPACK_COMPONENTS_ALL ${components})
include(CPackComponent)
cpack_add_component_group(runtime)
cpack_add_component_group(development)
cpack_add_component(programs GROUP runtime)
foreach(component ${development_components})
  cpack_add_component(${component} GROUP development)
endforeach()

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  # One archive of the programs' component alone (the library's files stay out); a Windows
  # user unpacks it and starts bin\demo.exe.
  set(CPACK_COMPONENTS_ALL programs)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  install(FILES README.md LICENSE DESTINATION . COMPONENT programs)
else()
  set(CPACK_GENERATOR DEB)
  # Debian's programs live in /usr. What the build derives from CMAKE_INSTALL_PREFIX (the
  # texture folder compiled into the programs, the library folder, lib/x86_64-linux-gnu for
  # /usr alone) follows the configured prefix: configure with /usr for a package.
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # SDL opens EGL at run time (capture's offscreen surfaces, the Wayland window), so the linker's
  # list does not name it; a Mesa driver draws wherever no other is installed.
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libegl1")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "libgl1-mesa-dri")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${PROJECT_NAME})
  set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libdot3image-dev)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
      "Development files of the DOT3 room's image library
The image library reads BMP, PCX, TGA, PNG, JPEG, DDS and GIF files into
one uniform buffer. This package holds its headers, its libraries and the
files by which CMake and pkg-config find them.")
  # Debian wants the licence as the package's copyright file and a changelog beside it,
  # compressed without a time stamp so that the same sources give the same package.
  set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME})
  configure_file(cmake/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
  execute_process(COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/changelog RESULT_VARIABLE gzip_status)
  if(NOT gzip_status EQUAL 0)
    message(FATAL_ERROR "gzip could not compress the package's changelog")
  endif()
  install(FILES LICENSE DESTINATION ${doc_dir} RENAME copyright COMPONENT programs)
  install(FILES README.md ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${doc_dir} COMPONENT programs)
  if(development_components)
    # The development package has its own copy, and depends on what a program linking the
    # static library links besides.
    set(dev_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME})
    install(FILES LICENSE DESTINATION ${dev_doc_dir} RENAME copyright COMPONENT development_docs)
    install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${dev_doc_dir} COMPONENT development_docs)
    cpack_add_component(development_docs GROUP development)
    list(APPEND CPACK_COMPONENTS_ALL development_docs)
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libpng-dev, libjpeg-dev, zlib1g-dev")
  endif()
endif()
include(CPack)
