# The rooms of the tree and the one rule between them.
#
# A room is a top folder of the source tree (platform/, engine/, foundation/ …). TESS_LAYERS, set
# in the top CMakeLists.txt, is the one statement of their order, lowest first; the layer check
# (tests/layering/check_layers.py) reads it from there.
#
# tess_rooms() gives every target the include folder of its own room and nothing else:
# ${CMAKE_BINARY_DIR}/rooms/<room> holds only a link named <room> to that folder, so
# "engine/WriteTxn.h" is found by a target only when the engine's room reaches it through the
# targets it links (a PUBLIC or INTERFACE link passes a room on; a PRIVATE one keeps it). A
# header of a room a target does not link is therefore an error of the compiler, not of a script.
# Test code (cmake/TestCode.cmake) also sees the shared test support under tests/. A target that
# only reads a room's declarations without linking it (a host test that loads a library, an
# export list's writer) names that room in its TESS_HEADER_ROOMS property.
#
# The same function checks the link rule: a target links only targets of its own room or of the
# rooms below it, and only tables links the engine (apart from test code, which stands on top).

function(_tess_room_of target out)
  get_target_property(_dir ${target} SOURCE_DIR)
  file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${_dir})
  string(REGEX REPLACE "/.*" "" _room "${_rel}")
  set(${out} "${_room}" PARENT_SCOPE)
endfunction()

function(_tess_room_dir room out)
  set(_base ${CMAKE_BINARY_DIR}/rooms/${room})
  if(NOT EXISTS ${_base}/${room})
    file(MAKE_DIRECTORY ${_base})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${room} ${_base}/${room} SYMBOLIC)
  endif()
  set(${out} ${_base} PARENT_SCOPE)
endfunction()

function(_tess_is_test_code target out)
  get_target_property(_marked ${target} TESS_TEST_CODE)
  get_target_property(_dir ${target} SOURCE_DIR)
  if(_marked OR target IN_LIST TESS_TEST_SUPPORT_TARGETS
     OR _dir MATCHES "^${PROJECT_SOURCE_DIR}/(bench|fuzz|tests)(/|$)")
    set(${out} ON PARENT_SCOPE)
  else()
    set(${out} OFF PARENT_SCOPE)
  endif()
endfunction()

function(tess_rooms)
  _tess_targets_under(${PROJECT_SOURCE_DIR} _targets)
  set(_on_top tests bench fuzz)
  foreach(_t ${_targets})
    get_target_property(_type ${_t} TYPE)
    if(_type STREQUAL "UTILITY")
      continue()
    endif()
    _tess_room_of(${_t} _room)
    if(NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${_room})
      continue()
    endif()
    _tess_is_test_code(${_t} _test)
    if(_type STREQUAL "INTERFACE_LIBRARY")
      set(_vis INTERFACE)
    elseif(_type MATCHES "^(STATIC|OBJECT)_LIBRARY$")
      set(_vis PUBLIC)
    else()
      set(_vis PRIVATE)
    endif()
    set(_rooms ${_room})
    if(_test)
      list(APPEND _rooms tests)
    endif()
    get_target_property(_extra ${_t} TESS_HEADER_ROOMS)
    if(_extra)
      list(APPEND _rooms ${_extra})
    endif()
    list(REMOVE_DUPLICATES _rooms)
    foreach(_r ${_rooms})
      _tess_room_dir(${_r} _inc)
      target_include_directories(${_t} ${_vis} ${_inc})
    endforeach()

    # The link rule.
    if(_test OR _room IN_LIST _on_top)
      continue()
    endif()
    list(FIND TESS_LAYERS ${_room} _mine)
    if(_mine LESS 0)
      message(FATAL_ERROR "${_t} stands in ${_room}/, a folder TESS_LAYERS does not list")
    endif()
    get_target_property(_links ${_t} LINK_LIBRARIES)
    get_target_property(_ilinks ${_t} INTERFACE_LINK_LIBRARIES)
    foreach(_l ${_links} ${_ilinks})
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" _l "${_l}")
      if(NOT TARGET ${_l} OR NOT _l IN_LIST _targets)
        continue()
      endif()
      _tess_room_of(${_l} _theirs)
      list(FIND TESS_LAYERS ${_theirs} _their)
      if(_their GREATER _mine OR _their LESS 0)
        message(FATAL_ERROR "${_t} (${_room}/) links ${_l} of ${_theirs}/, a room above it in TESS_LAYERS")
      endif()
      if(_theirs STREQUAL "engine" AND NOT _room MATCHES "^(engine|tables)$")
        message(FATAL_ERROR "${_t} (${_room}/) links the engine, which only the table layer may link")
      endif()
    endforeach()
  endforeach()
endfunction()
