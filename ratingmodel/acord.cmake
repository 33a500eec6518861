# Insurance service messages of the companies' rating services, and the real-time rating
# response built on them.
add_library(ratingmodel_acord STATIC
  ${CMAKE_CURRENT_LIST_DIR}/AcordMessageFramework.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AcordInsObjs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AcordInsSvcMsg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RealTime.cpp)
target_link_libraries(ratingmodel_acord PUBLIC foundation_xml foundation_helpers foundation_text)

tess_add_test(ratingmodel_acord_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/AcordTest.cpp
  LIBS ratingmodel_acord)
