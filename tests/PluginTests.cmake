# Tests of the processor, parameters and presets: linked against the plug-in's shared code,
# run with a message manager on the main thread.
file(GLOB TAVILON_PLUGIN_TESTS CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/processor/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/presets/*.cpp)

add_executable(tavilon_plugin_tests ${TAVILON_PLUGIN_TESTS} ${CMAKE_CURRENT_SOURCE_DIR}/support/JuceTestMain.cpp)
target_link_libraries(tavilon_plugin_tests PRIVATE tavilon_plugin_code tavilon_alloc_counter GTest::gtest)
target_include_directories(tavilon_plugin_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
gtest_discover_tests(tavilon_plugin_tests DISCOVERY_TIMEOUT 120)

include(${CMAKE_CURRENT_SOURCE_DIR}/HostTests.cmake)

find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_test(NAME tavilon_render_cli
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tools/render_cli_test.py $<TARGET_FILE:tavilon-render>)
