# The Debian package: `cpack --config <build>/CPackConfig.cmake` (bash .ci/run package) lays the
# install rules out under /usr and makes corvisto_<version>_amd64.deb. Its dependencies are
# what dpkg-shlibdeps finds for every program and library in it, and the libraries loaded by
# soname at run time (the plug-ins' decoding libraries, libavfilter for playing at another
# speed), with the dependency their packages declare for them.

find_program(CORVISTO_DPKG_QUERY dpkg-query)

# corvisto_runtime_dependency(<out> <soname>): "package (>= version)" for a library soname
# as the installed package's shlibs file states it, e.g. libavcodec59 (>= 7:5.1.9).
function(corvisto_runtime_dependency out soname)
  execute_process(COMMAND ${CORVISTO_DPKG_QUERY} -S "*/${soname}" OUTPUT_VARIABLE owner
                  RESULT_VARIABLE failed ERROR_QUIET)
  string(REGEX MATCH "^[^:]+:[^:]+" package "${owner}")
  if(failed OR NOT package)
    message(FATAL_ERROR "no installed package holds ${soname}")
  endif()
  string(REGEX MATCH "^(.+)\\.so\\.([0-9]+)$" _ "${soname}")
  set(library ${CMAKE_MATCH_1})
  set(major ${CMAKE_MATCH_2})
  execute_process(COMMAND ${CORVISTO_DPKG_QUERY} --control-show ${package} shlibs OUTPUT_VARIABLE shlibs
                  ERROR_QUIET)
  string(REGEX MATCH "(^|\n)${library} ${major} ([^\n]+)" _ "${shlibs}")
  if(NOT CMAKE_MATCH_2)
    message(FATAL_ERROR "the package ${package} states no dependency for ${soname}")
  endif()
  set(${out} "${CMAKE_MATCH_2}" PARENT_SCOPE)
endfunction()

if(CORVISTO_DPKG_QUERY)
  set(loaded)
  foreach(soname ${CORVISTO_AVCODEC_SONAME} ${CORVISTO_AVUTIL_SONAME} ${CORVISTO_FAAD_SONAME}
                 ${CORVISTO_AVFILTER_SONAME})
    corvisto_runtime_dependency(dependency ${soname})
    list(APPEND loaded "${dependency}")
  endforeach()
  list(JOIN loaded ", " CPACK_DEBIAN_PACKAGE_DEPENDS)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME corvisto)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_PACKAGE_CONTACT "Corvisto maintainers <maintainers@corvisto.invalid>")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lecture player for live conferences, recorded files and local courses")
  set(CPACK_PACKAGE_DESCRIPTION "Corvisto plays what the lecture portal asks for: a live conference or a
recorded file on demand from the media server, or a recorded course kept in a local folder.
Links of the corvisto: URL scheme start it from a web page.")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION video)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # corvisto-democourse makes its clips with the ffmpeg program.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ffmpeg)
  set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
  include(CPack)
endif()
