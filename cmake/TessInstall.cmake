# Where an installed suite lives, the same under every prefix (/usr for the Debian package,
# /usr/local or ~/.local for an install of a build):
#   lib/<multiarch>/tessarin/  the programs, the five libraries, the report writer's graph and
#                              print modules and the shipped read-only definitions (Query/): the
#                              program's own folder, where a program (and the rating program,
#                              installed beside them) loads the libraries from, found through
#                              /proc/self/exe as in the build's bin/ folder. <multiarch> is
#                              x86_64-linux-gnu on amd64; Debian keeps an architecture's private
#                              libraries in a folder of its own there, where neither the loader's
#                              cache nor ldconfig looks.
#   bin/                       relative links to those programs and to the command-line tools
#                              beside them (ledrow-sample, set-archive-passwords)
#   share/applications, share/icons/hicolor, share/metainfo: the desktop's entries
#   share/man/man1             the manual pages, gzip'd
#   share/doc/tessarin         copyright and the release history (changelog.gz)
# The folder is not GNUInstallDirs' libdir, which is lib/<multiarch> under /usr only: the package
# and every install agree. No binary carries a run path: none is linked against a library of
# ours, and the programs load them by full path from their own folder.
include(GNUInstallDirs)
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(TESS_INSTALL_PROGRAM_DIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}/tessarin")
else()
  set(TESS_INSTALL_PROGRAM_DIR "lib/tessarin")
endif()
set(TESS_INSTALL_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/tessarin")

# tess_program_icon(<target> <desktop id>): compiles the program's icon into it, under
# ":/icons/<desktop id>-<size>.png" (platform/QtProgram.h), from desktop/icons/.
function(tess_program_icon target id)
  set(_files "")
  foreach(_size 16 24 32 48 64 128 256)
    list(APPEND _files ${PROJECT_SOURCE_DIR}/desktop/icons/${id}-${_size}.png)
  endforeach()
  qt_add_resources(${target} ${target}_icons
    PREFIX /icons
    BASE ${PROJECT_SOURCE_DIR}/desktop/icons
    FILES ${_files})
endfunction()
