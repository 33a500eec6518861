# The restructure of the quote tables against their templates (backup_restructure), the
# template writer over the schema catalog, and their entries over the rate-book
# application object (backup_restructure_app).
add_library(backup_restructure STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Restructure.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FmRestructureU.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StructTemplates.cpp)
target_link_libraries(backup_restructure PUBLIC backup_maint_qt tables quotedb quotedb_records engine foundation_ui)

add_library(backup_restructure_app STATIC ${CMAKE_CURRENT_LIST_DIR}/RestructureApp.cpp)
target_link_libraries(backup_restructure_app PUBLIC backup_restructure ratingmodel_app)

tess_add_test(backup_restructure_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/RestructureTest.cpp
  LIBS backup_restructure_app backup_hollimer tess_quote_fixture)

tess_add_test(backup_restructure_qt_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/FmRestructureTest.cpp
  LIBS backup_restructure)

# The library's Restructure and RestructurePlus exports run this unit.
target_link_libraries(backup_hollimer PUBLIC backup_restructure_app)

# Restructure and RestructurePlus killed before each of their changes to the disk.
tess_add_test(backup_restructure_kill_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/RestructureKillTest.cpp
  LIBS tess_killpoint backup_restructure)

# Links planted at every path the restructure touches (children run each flow).
tess_add_test(backup_restructure_link_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/RestructureLinkSweepTest.cpp
  LIBS tess_killpoint tess_link_sweep backup_restructure)
