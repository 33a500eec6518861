# XML document wrapper, data storage over XML and INI files, layered settings, the log.
find_package(pugixml REQUIRED)

add_library(foundation_xml STATIC
  ${CMAKE_CURRENT_LIST_DIR}/kvyXMLDoc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvyDataStorage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KVY_SettingsObj.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KVY_LoggerObj.cpp)
target_link_libraries(foundation_xml PUBLIC pugixml::pugixml platform foundation_text foundation_ui)

tess_add_test(foundation_xml_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/kvyXMLDocTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/kvyDataStorageTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/KVY_SettingsObjTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/KVY_LoggerObjTest.cpp
  LIBS foundation_xml)
