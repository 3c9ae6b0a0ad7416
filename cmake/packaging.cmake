# The packages CPack makes from the install rules (cpack in the build tree): on Linux the Debian
# packages dot3demo (the programs and their desktop files), dot3demo-data (the textures, the same
# on every architecture), libdot3image1 (the shared image library, when the tree is configured
# with DEMO_PACKAGE_SHARED_IMAGE) and libdot3image-dev (its headers, libraries and CMake and
# pkg-config files); on Windows one .zip with bin, Textures, the README and the licence. Included
# last, when every install rule is known.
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
# Who the packages are from: give the real one at configure time,
# -DCPACK_DEBIAN_PACKAGE_MAINTAINER="Name <address>" (or CPACK_PACKAGE_CONTACT for every
# generator). The default is a placeholder.
set(CPACK_PACKAGE_CONTACT "DOT3 room developers <dot3demo@example.org>" CACHE STRING
    "The packages' contact, Name <address>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}" CACHE STRING
    "The Debian packages' Maintainer field, Name <address>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)

# The shared image library for libdot3image1 and the .so link of the development package: the
# library's own build (image/CMakeLists.txt, shared), made beside this tree at build time and
# installed stripped into a folder of its own, whose files the rules below take.
option(DEMO_PACKAGE_SHARED_IMAGE "Build the shared image library too, for the libdot3image1 package" OFF)
if(DEMO_PACKAGE_SHARED_IMAGE AND NOT WIN32)
  include(ExternalProject)
  set(shared_image_stage ${PROJECT_BINARY_DIR}/image-shared-stage)
  ExternalProject_Add(image_shared
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${PROJECT_BINARY_DIR}/image-shared
    CMAKE_ARGS -DBUILD_SHARED_LIBS=ON -DDOT3_BUILD_DEMO=OFF -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
               -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER} -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
               -DCMAKE_INSTALL_PREFIX=${CMAKE_INSTALL_PREFIX} -DCMAKE_INSTALL_LIBDIR=${CMAKE_INSTALL_LIBDIR}
    INSTALL_COMMAND ${CMAKE_COMMAND} --install <BINARY_DIR> --prefix ${shared_image_stage} --strip
    BUILD_ALWAYS ON)
  set(shared_lib ${shared_image_stage}/${CMAKE_INSTALL_LIBDIR}/libdot3image.so)
  install(FILES ${shared_lib}.1 ${shared_lib}.1.0.0 DESTINATION ${CMAKE_INSTALL_LIBDIR}
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ COMPONENT shared_library)
  install(FILES ${shared_lib} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dot3image)
endif()

# The groups are the packages: the programs' component (runtime), the textures (data), the
# shared library (library) and every other component (the image library's, whatever it names
# its files) in the development group.
get_cmake_property(components COMPONENTS)
set(development_components ${components})
list(REMOVE_ITEM development_components programs data shared_library)
set(CPACK_COMPONENTS_ALL ${components})
include(CPackComponent)
cpack_add_component_group(runtime)
cpack_add_component_group(data)
cpack_add_component_group(library)
cpack_add_component_group(development)
cpack_add_component(programs GROUP runtime)
cpack_add_component(data GROUP data)
cpack_add_component(shared_library GROUP library)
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
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libegl1, dot3demo-data (= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "libgl1-mesa-dri")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${PROJECT_NAME})
  set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
  set(CPACK_DEBIAN_DATA_PACKAGE_NAME ${PROJECT_NAME}-data)
  set(CPACK_DEBIAN_DATA_PACKAGE_ARCHITECTURE all)
  set(CPACK_DEBIAN_DATA_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_DATA_DESCRIPTION
      "Textures of the DOT3 room
The six textures the DOT3 room demo draws with (stone and wood in DXT1 with
their mipmaps, their height maps, the font and the light corona), made by
its own texture generator. The package dot3demo needs them.")
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libdot3image1)
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
  # The shared library's shlibs file, and the trigger by which dpkg runs ldconfig. CPack also
  # writes a postinst and postrm calling ldconfig for every package with a library in /usr/lib;
  # they are harmless beside the trigger, and the package says so to lintian.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  file(WRITE ${PROJECT_BINARY_DIR}/deb-library/triggers "activate-noawait ldconfig\n")
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/deb-library/triggers)
  if(DEMO_PACKAGE_SHARED_IMAGE)
    install(FILES dist/libdot3image1.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
            RENAME libdot3image1 COMPONENT shared_library)
  endif()
  set(CPACK_DEBIAN_LIBRARY_DESCRIPTION
      "Image library of the DOT3 room
The image library reads BMP, PCX, TGA, PNG, JPEG, DDS and GIF files into
one uniform buffer. This package holds the shared library, libdot3image.so.1.")
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libdot3image-dev)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
      "Development files of the DOT3 room's image library
The image library reads BMP, PCX, TGA, PNG, JPEG, DDS and GIF files into
one uniform buffer. This package holds its headers, its libraries and the
files by which CMake and pkg-config find them.")
  # Debian wants the licence as each package's copyright file and a changelog beside it,
  # compressed without a time stamp so that the same sources give the same package.
  configure_file(cmake/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
  execute_process(COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/changelog RESULT_VARIABLE gzip_status)
  if(NOT gzip_status EQUAL 0)
    message(FATAL_ERROR "gzip could not compress the package's changelog")
  endif()
  # package_docs PACKAGE COMPONENT: the copyright file and changelog of PACKAGE, in COMPONENT.
  function(package_docs package component)
    set(dir ${CMAKE_INSTALL_DATADIR}/doc/${package})
    install(FILES LICENSE DESTINATION ${dir} RENAME copyright COMPONENT ${component})
    install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${dir} COMPONENT ${component})
  endfunction()
  package_docs(${PROJECT_NAME} programs)
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME} COMPONENT programs)
  package_docs(${CPACK_DEBIAN_DATA_PACKAGE_NAME} data_docs)
  cpack_add_component(data_docs GROUP data)
  list(APPEND CPACK_COMPONENTS_ALL data_docs)
  if(DEMO_PACKAGE_SHARED_IMAGE)
    package_docs(${CPACK_DEBIAN_LIBRARY_PACKAGE_NAME} library_docs)
    cpack_add_component(library_docs GROUP library)
    list(APPEND CPACK_COMPONENTS_ALL library_docs)
  endif()
  if(development_components)
    # The development package has its own copy, and depends on what a program linking the
    # static library links besides (and on the shared library its .so link names).
    package_docs(${CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME} development_docs)
    cpack_add_component(development_docs GROUP development)
    list(APPEND CPACK_COMPONENTS_ALL development_docs)
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libpng-dev, libjpeg-dev, zlib1g-dev")
    if(DEMO_PACKAGE_SHARED_IMAGE)
      string(PREPEND CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libdot3image1 (= ${PROJECT_VERSION}), ")
    endif()
  endif()
endif()
include(CPack)
