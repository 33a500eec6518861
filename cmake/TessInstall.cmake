# Where an installed suite lives (GNU install dirs):
#   <libdir>/tessarin/     the programs, the five libraries and the shipped read-only
#                          definitions (Query/): the program's own folder, where a program (and
#                          the rating program, installed beside them) loads the libraries from,
#                          found through /proc/self/exe as in the build's bin/ folder
#   <bindir>/              links to those programs and to the command-line tools beside them
#                          (ledrow-sample, set-archive-passwords)
#   <datadir>/applications, icons/hicolor, metainfo, <mandir>/man1: the desktop's entries
# The programs carry the RPATH $ORIGIN, so nothing they load needs LD_LIBRARY_PATH.
include(GNUInstallDirs)
set(TESS_INSTALL_PROGRAM_DIR "${CMAKE_INSTALL_LIBDIR}/tessarin")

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
