# A host that loads libHollimer.so from the bin folder, binds its ten exports and checks
# their result codes, the archives (read by 7z) and the restores; and the maintenance
# program's binding of RollBackup.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
tess_add_test(HollimerHostTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HollimerHostTest.cpp
  LIBS backup_portal backup_maint Qt6::Widgets ${CMAKE_DL_LIBS})
add_dependencies(HollimerHostTest Hollimer Ulvenor)
