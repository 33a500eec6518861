# Maintenance settings and log, archive passwords with their cipher, the file-system
# helpers and the auto-cleanup (backup_maint, no Qt); the product message dialog, the
# message-ID boxes and the folder-copy window (backup_maint_qt); and the tool that sets an
# agency's archive passwords.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TESS_BACKUP_GCRYPT REQUIRED IMPORTED_TARGET libgcrypt)

add_library(backup_maint STATIC
  ${CMAKE_CURRENT_LIST_DIR}/TSMaint_PrefsU.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvyCrypto.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvyCryptoAS.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvyPasswords.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TSMaint_FilesU.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TSMaint_PrefsCleanupU.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TSMaint_LockU.cpp)
target_link_libraries(backup_maint
  PUBLIC foundation_xml foundation_ui foundation_text platform
  PRIVATE tables_filelocks PkgConfig::TESS_BACKUP_GCRYPT)

# Not a program of the suite: the agency's administrator sets the archive passwords with it.
tess_add_program(set-archive-passwords
  SOURCES ${PROJECT_SOURCE_DIR}/tools/SetArchivePasswords.cpp
  LIBS backup_maint)

tess_add_test(backup_maint_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/TSMaint_PrefsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/kvyCryptoTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/kvyPasswordsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/TSMaint_FilesTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/TSMaint_PrefsCleanupTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/TSMaint_LockTest.cpp
  LIBS backup_maint tables_filelocks)
add_dependencies(backup_maint_tests set-archive-passwords)

find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_library(backup_maint_qt STATIC
  ${CMAKE_CURRENT_LIST_DIR}/MessDlgs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FmCopyFolderU.cpp)
target_link_libraries(backup_maint_qt PUBLIC backup_maint platform_qt Qt6::Widgets)
tess_add_test(backup_maint_qt_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/MessDlgsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/FmCopyFolderTest.cpp
  LIBS backup_maint_qt)
