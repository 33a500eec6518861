# The backups, restores and agency-code transfers of the library Hollimer (backup_hollimer:
# the zip archives over libzip, the work of each export, the progress windows), the library
# libHollimer.so with its ten exports (declared in HollimerExports.h), and the maintenance
# program's binding of its RollBackup export (backup_portal).
find_package(PkgConfig REQUIRED)
pkg_check_modules(TESS_BACKUP_GCRYPT_Z REQUIRED IMPORTED_TARGET libgcrypt)
pkg_check_modules(TESS_BACKUP_LIBZIP REQUIRED IMPORTED_TARGET libzip)

add_library(backup_hollimer STATIC
  ${CMAKE_CURRENT_LIST_DIR}/TSMaint_DefsU.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvyZipArchive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BackupWorkU.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RestoreWorkU.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CheckExtraFilesArchiveU.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FmRollBackupU.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HollimerU.cpp)
target_link_libraries(backup_hollimer
  PUBLIC backup_maint_qt backup_maint
  PRIVATE PkgConfig::TESS_BACKUP_LIBZIP PkgConfig::TESS_BACKUP_GCRYPT_Z)

set(_hollimer_exports
    AutoCleanup RestoreAgencyCodes IncludeExternalFiles RestructurePlus Restructure
    RestoreToExternalFolder Restore BackupPocket Backup RollBackup)
tess_add_shared_library(Hollimer
  EXPORTS ${_hollimer_exports}
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Hollimer.cpp
  LIBS backup_hollimer)

add_library(backup_portal STATIC ${CMAKE_CURRENT_LIST_DIR}/HollimerPortal.cpp)
target_link_libraries(backup_portal PUBLIC platform ${CMAKE_DL_LIBS})

tess_add_test(backup_hollimer_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/kvyZipArchiveTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/BackupWorkTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/RestoreWorkTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/FmRollBackupTest.cpp
  LIBS backup_hollimer)

tess_add_test(backup_hollimer_kill_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/HollimerKillTest.cpp
          ${PROJECT_SOURCE_DIR}/appcore/tests/ContactsPackKillTest.cpp
  LIBS tess_killpoint backup_hollimer)

# Links planted at every path a backup, restore or cleanup touches (children run each flow).
tess_add_test(backup_hollimer_link_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/HollimerLinkSweepTest.cpp
  LIBS tess_killpoint tess_link_sweep backup_hollimer)
