# Tests of the processor, parameters and presets: linked against the plug-in's shared code,
# run with a message manager on the main thread.
file(GLOB TAVILON_PLUGIN_TESTS CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/processor/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/presets/*.cpp)

add_executable(tavilon_plugin_tests ${TAVILON_PLUGIN_TESTS} ${CMAKE_CURRENT_SOURCE_DIR}/support/JuceTestMain.cpp)
target_link_libraries(tavilon_plugin_tests PRIVATE tavilon_plugin_code tavilon_alloc_counter GTest::gtest)
target_include_directories(tavilon_plugin_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
tavilon_discover_tests(tavilon_plugin_tests DISCOVERY_TIMEOUT 120)

# State blocks and a preset file saved by an earlier build, read back by FrozenInputsTest; the
# tool wrote them once (see presets/frozen/).
target_compile_definitions(tavilon_plugin_tests PRIVATE TAVILON_FROZEN_INPUTS="${CMAKE_CURRENT_SOURCE_DIR}/presets/frozen")
add_executable(tavilon_write_frozen_inputs ${CMAKE_CURRENT_SOURCE_DIR}/presets/frozen/WriteFrozenInputs.cpp)
target_link_libraries(tavilon_write_frozen_inputs PRIVATE tavilon_plugin_code)

include(${CMAKE_CURRENT_SOURCE_DIR}/HostTests.cmake)

# The rest draws or runs on this system only.
if(CMAKE_CROSSCOMPILING)
    return()
endif()

# Widget tests: values in, pixels out, drawn without a display.
file(GLOB TAVILON_TEUI_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/teui/*.cpp)
add_executable(tavilon_teui_tests ${TAVILON_TEUI_TESTS} ${CMAKE_CURRENT_SOURCE_DIR}/support/JuceTestMain.cpp)
target_link_libraries(tavilon_teui_tests PRIVATE tavilon_plugin_code GTest::gtest)
target_include_directories(tavilon_teui_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support ${CMAKE_CURRENT_SOURCE_DIR}/teui)
tavilon_discover_tests(tavilon_teui_tests DISCOVERY_TIMEOUT 120)


find_package(Python3 COMPONENTS Interpreter REQUIRED)

# The layers hold: an include that runs the wrong way does not compile. Each probe is one
# #include compiled with a layer's own include path and configuration; the test builds them
# (they are not part of the normal build) and expects the wrong-way ones to fail on that header.
set(TAVILON_LAYER_PROBES)
function(tavilon_layer_probe name layer header expect)
    set(source ${CMAKE_CURRENT_BINARY_DIR}/layer_probes/${name}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${header}\"\n")
    add_library(${name} OBJECT EXCLUDE_FROM_ALL ${source})
    target_include_directories(${name} PRIVATE $<TARGET_PROPERTY:${layer},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${name} PRIVATE $<TARGET_PROPERTY:${layer},COMPILE_DEFINITIONS>)
    set(TAVILON_LAYER_PROBES ${TAVILON_LAYER_PROBES} "${name}:${header}:${expect}" PARENT_SCOPE)
endfunction()
tavilon_layer_probe(layer_engine_juce tavilon_engine juce_core/juce_core.h fails)
tavilon_layer_probe(layer_teui_processor tavilon_teui TapeEchoProcessor.h fails)
tavilon_layer_probe(layer_teui_editor tavilon_teui TapeEchoEditor.h fails)
tavilon_layer_probe(layer_processor_presets tavilon_processor UserPresets.h fails)
tavilon_layer_probe(layer_processor_teui tavilon_processor Knob.h fails)
tavilon_layer_probe(layer_processor_editor tavilon_processor TapeEchoEditor.h fails)
tavilon_layer_probe(layer_presets_teui tavilon_presets Knob.h fails)
tavilon_layer_probe(layer_presets_editor tavilon_presets TapeEchoEditor.h fails)
tavilon_layer_probe(layer_editor_everything tavilon_editor TapeEchoEditor.h builds)
tavilon_layer_probe(layer_presets_processor tavilon_presets TapeEchoProcessor.h builds)
add_test(NAME tavilon_layers
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/layers/check_layers.py ${CMAKE_BINARY_DIR} ${TAVILON_LAYER_PROBES})
# The probes build in this folder: no other test builds at the same time.
set_tests_properties(tavilon_layers PROPERTIES RUN_SERIAL TRUE)

add_test(NAME tavilon_render_cli
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tools/render_cli_test.py $<TARGET_FILE:tavilon-render>)

# Editor tests: a real editor on a real processor, drawn without a display.
file(GLOB TAVILON_EDITOR_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/editor/*.cpp)
add_executable(tavilon_editor_tests ${TAVILON_EDITOR_TESTS})
target_link_libraries(tavilon_editor_tests PRIVATE tavilon_plugin_code GTest::gtest)
target_include_directories(tavilon_editor_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support ${CMAKE_CURRENT_SOURCE_DIR}/editor)
tavilon_discover_tests(tavilon_editor_tests DISCOVERY_TIMEOUT 120)

# The editor on the message thread while an audio thread processes; the test command also runs
# it under ThreadSanitizer.
add_executable(tavilon_editor_thread_tests ${CMAKE_CURRENT_SOURCE_DIR}/editor/threads/EditorThreadTest.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/editor/EditorTestMain.cpp)
target_link_libraries(tavilon_editor_thread_tests PRIVATE tavilon_plugin_code GTest::gtest)
target_include_directories(tavilon_editor_thread_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
tavilon_discover_tests(tavilon_editor_thread_tests DISCOVERY_TIMEOUT 120)

# Editor tests with windows (desktop, pop-up menus, file dialogs), under a virtual X server.
file(GLOB TAVILON_EDITOR_WINDOW_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/editor/display/*.cpp)
# They start an X server of their own (Xvfb) and click through it with XTEST.
find_package(X11 REQUIRED)
add_executable(tavilon_editor_window_tests ${TAVILON_EDITOR_WINDOW_TESTS})
target_link_libraries(tavilon_editor_window_tests PRIVATE tavilon_plugin_code GTest::gtest X11::X11 X11::Xtst)
target_include_directories(tavilon_editor_window_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
add_test(NAME tavilon_editor_window_tests COMMAND tavilon_editor_window_tests --gtest_brief=1)
set_tests_properties(tavilon_editor_window_tests PROPERTIES RESOURCE_LOCK x_server)
