# Loads the built VST3 module through JUCE's own plug-in hosting, as a host would.
# A separate JUCE configuration (hosting on), so its modules compile once more.
juce_add_console_app(tavilon_host_tests PRODUCT_NAME "tavilon_host_tests")
juce_generate_juce_header(tavilon_host_tests)
target_sources(tavilon_host_tests PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/host/HostedPluginTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/host/HostMatrixTest.cpp)
if(WIN32)
    # A DLL binds to its own runtime: the guard cannot watch it there.
    target_sources(tavilon_host_tests PRIVATE
        ${CMAKE_CURRENT_SOURCE_DIR}/host/AudioThreadGuardOff.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/host/ScreenGrabWindows.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/host/ModuleVersionWindows.cpp)
    target_link_libraries(tavilon_host_tests PRIVATE gdi32 version)
else()
    find_package(X11 REQUIRED)
    find_program(XVFB_RUN xvfb-run)
    target_sources(tavilon_host_tests PRIVATE
        ${CMAKE_CURRENT_SOURCE_DIR}/host/AudioThreadGuard.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/host/ScreenGrabX11.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/editor/display/WindowManagerAtoms.cpp)
    target_link_libraries(tavilon_host_tests PRIVATE X11::X11 ${CMAKE_DL_LIBS})
    # The audio-thread guard defines malloc, pthread_mutex_lock and the like in the
    # executable; exporting them makes the loaded plug-in module bind to them too.
    set_target_properties(tavilon_host_tests PROPERTIES ENABLE_EXPORTS ON)

    # The guard's own test hosts a plug-in that breaks the audio thread's rules, built on the
    # VST3 interfaces alone (no JUCE: seconds to build), as a bundle and as a copy stripped of
    # its symbols.
    set(probe_arch ${CMAKE_SYSTEM_PROCESSOR}-linux)
    set(probe_bundle ${CMAKE_CURRENT_BINARY_DIR}/GuardProbe.vst3)
    set(stripped_probe_bundle ${CMAKE_CURRENT_BINARY_DIR}/GuardProbeStripped.vst3)
    add_library(tavilon_guard_probe MODULE ${CMAKE_CURRENT_SOURCE_DIR}/host/probe/GuardProbe.cpp)
    target_include_directories(tavilon_guard_probe SYSTEM PRIVATE ${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK)
    target_compile_options(tavilon_guard_probe PRIVATE -Wall -Wextra)
    set_target_properties(tavilon_guard_probe PROPERTIES
        PREFIX "" OUTPUT_NAME GuardProbe LIBRARY_OUTPUT_DIRECTORY ${probe_bundle}/Contents/${probe_arch}
        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    add_custom_command(TARGET tavilon_guard_probe POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E make_directory ${stripped_probe_bundle}/Contents/${probe_arch}
        COMMAND ${CMAKE_STRIP} --strip-all -o ${stripped_probe_bundle}/Contents/${probe_arch}/GuardProbeStripped.so
                $<TARGET_FILE:tavilon_guard_probe>
        VERBATIM)
    target_sources(tavilon_host_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/host/AudioThreadGuardTest.cpp)
    target_compile_definitions(tavilon_host_tests PRIVATE
        TAVILON_GUARD_PROBE="${probe_bundle}"
        TAVILON_GUARD_PROBE_STRIPPED="${stripped_probe_bundle}")
    add_dependencies(tavilon_host_tests tavilon_guard_probe)
endif()
target_include_directories(tavilon_host_tests SYSTEM PRIVATE ${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK)
target_compile_definitions(tavilon_host_tests PRIVATE
    JUCE_PLUGINHOST_VST3=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    TAVILON_VST3_PATH="$<TARGET_FILE_DIR:Tavilon_VST3>/../../../Tavilon.vst3"
    TAVILON_STATE_CORPUS="${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/state")
target_link_libraries(tavilon_host_tests PRIVATE
    juce::juce_audio_processors
    juce::juce_recommended_config_flags
    juce::juce_recommended_warning_flags
    GTest::gtest)
add_dependencies(tavilon_host_tests Tavilon_VST3)
target_compile_definitions(tavilon_host_tests PRIVATE TAVILON_VERSION="${PROJECT_VERSION}")

# The LV2 bundle as well (built on Linux only), through JUCE's LV2 hosting, and its
# description as lilv, lv2ls, lv2info and sord_validate read it.
if(TARGET Tavilon_LV2)
    target_sources(tavilon_host_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/host/Lv2BundleTest.cpp)
    target_compile_definitions(tavilon_host_tests PRIVATE
        JUCE_PLUGINHOST_LV2=1
        TAVILON_LV2_PATH="$<TARGET_FILE_DIR:Tavilon_LV2>"
        TAVILON_LV2_URI="$<TARGET_PROPERTY:Tavilon,JUCE_LV2URI>")
    add_dependencies(tavilon_host_tests Tavilon_LV2)
    find_package(Python3 COMPONENTS Interpreter REQUIRED)
    add_test(NAME tavilon_lv2_bundle
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/lv2/check_bundle.py
                     $<TARGET_FILE_DIR:Tavilon_LV2> $<TARGET_PROPERTY:Tavilon,JUCE_LV2URI>)

    # The Debian package made from this build (tools/make-deb.sh, lintian included), unpacked
    # into a temporary root and exercised there.
    add_test(NAME tavilon_package
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/package/check_package.py
                     ${PROJECT_SOURCE_DIR}/tools/make-deb.sh ${CMAKE_BINARY_DIR} $<TARGET_FILE:tavilon_host_tests>
                     ${CMAKE_CURRENT_SOURCE_DIR}/lv2/check_bundle.py ${PROJECT_VERSION} $<TARGET_PROPERTY:Tavilon,JUCE_LV2URI>)
    set_tests_properties(tavilon_package PROPERTIES TIMEOUT 900)

    # The Standalone app on a virtual X server: the input muted at the start, with a notice;
    # the window's size and the audio settings kept between runs.
    if(XVFB_RUN)
        add_test(NAME tavilon_standalone_settings
                 COMMAND ${XVFB_RUN} -a -s "-screen 0 1600x900x24" ${Python3_EXECUTABLE}
                         ${CMAKE_CURRENT_SOURCE_DIR}/standalone/check_settings.py $<TARGET_FILE:Tavilon_Standalone>)
    endif()
endif()
tavilon_discover_tests(tavilon_host_tests DISCOVERY_TIMEOUT 120)

# The editor opened and closed through the host, on a virtual X server.
if(XVFB_RUN)
    add_test(NAME tavilon_host_editor_on_desktop
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1600x900x24" $<TARGET_FILE:tavilon_host_tests>
                     --gtest_filter=*HostedPlugin.EditorOpens* --gtest_brief=1)
    # xvfb-run -a picks a free display by looking, so two of them starting at once can pick
    # the same one and one fails: the tests that start an X server take turns.
    set_tests_properties(tavilon_host_editor_on_desktop PROPERTIES RESOURCE_LOCK x_server)
    if(TEST tavilon_standalone_settings)
        set_tests_properties(tavilon_standalone_settings PROPERTIES RESOURCE_LOCK x_server)
    endif()
endif()
