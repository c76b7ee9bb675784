# `make package`: build/vantrel-suite-<version>.zip, made by CPack: every program and tool of
# build/bin (the runner among them) and the text for the test machine.
install(DIRECTORY ${CMAKE_BINARY_DIR}/bin/ DESTINATION . USE_SOURCE_PERMISSIONS
        FILES_MATCHING PATTERN "*.exe")
install(FILES ${CMAKE_CURRENT_LIST_DIR}/TEST-MACHINE.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME vantrel-suite)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME vantrel-suite-${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Vantrel conformance suite: test programs, tools and the suite runner")
include(CPack)

add_test(NAME static.package
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/package_check.py --build ${CMAKE_BINARY_DIR}
                 --version ${PROJECT_VERSION})
set_tests_properties(static.package PROPERTIES LABELS static)
