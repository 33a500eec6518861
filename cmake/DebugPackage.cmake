# Run by cpack once it has made the packages (CPACK_POST_BUILD_SCRIPTS in desktop/CMakeLists.txt).
# CPack gives the debug symbol package (<package>-dbgsym_<version>_<arch>.ddeb) an md5sums file
# that names each file by its absolute path in CPack's staging folder, so that neither dpkg
# --verify nor lintian finds any of them, and no documentation folder. The package is rebuilt here
# with the sums of its own files and, as Debian's -dbgsym packages have, /usr/share/doc/<package>-
# dbgsym as a link to the main package's folder, whose copyright and history cover it (it depends
# on exactly that version of the main package).
foreach(_deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT _deb MATCHES "/([^/_]+)-dbgsym_[^/]*\\.ddeb$")
    continue()
  endif()
  set(_main ${CMAKE_MATCH_1})
  set(_tree "${_deb}.tree")
  file(REMOVE_RECURSE "${_tree}")
  execute_process(COMMAND dpkg-deb --raw-extract "${_deb}" "${_tree}" COMMAND_ERROR_IS_FATAL ANY)

  file(GLOB_RECURSE _files LIST_DIRECTORIES false RELATIVE "${_tree}" "${_tree}/usr/*")
  list(SORT _files)
  set(_sums "")
  foreach(_f IN LISTS _files)
    file(MD5 "${_tree}/${_f}" _sum)
    string(APPEND _sums "${_sum}  ${_f}\n")
  endforeach()
  file(WRITE "${_tree}/DEBIAN/md5sums" "${_sums}")

  file(MAKE_DIRECTORY "${_tree}/usr/share/doc")
  file(CREATE_LINK "${_main}" "${_tree}/usr/share/doc/${_main}-dbgsym" SYMBOLIC)

  file(REMOVE "${_deb}")
  execute_process(COMMAND dpkg-deb --root-owner-group --build "${_tree}" "${_deb}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${_tree}")
endforeach()
