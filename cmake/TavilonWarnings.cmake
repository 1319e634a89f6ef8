# JUCE's code is not ours: its headers are included as system headers and its module sources
# compile without warnings, so that the build log holds only warnings of our own code.
# TAVILON_WERROR turns those into errors (the test script's builds).

option(TAVILON_WERROR "Treat warnings in our own code as errors" OFF)
if(TAVILON_WERROR)
    add_compile_options(-Werror)
endif()

# Marks the include folders of every JUCE module target as system folders.
function(tavilon_include_juce_as_system)
    file(GLOB module_paths LIST_DIRECTORIES true "${JUCE_MODULES_DIR}/juce_*")
    foreach(path IN LISTS module_paths)
        get_filename_component(module "${path}" NAME)
        if(TARGET ${module})
            get_target_property(includes ${module} INTERFACE_INCLUDE_DIRECTORIES)
            if(includes)
                set_property(TARGET ${module} APPEND PROPERTY INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${includes})
            endif()
        endif()
    endforeach()
endfunction()

function(_tavilon_collect_directories dir result)
    set(found "${dir}")
    get_property(children DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(child IN LISTS children)
        _tavilon_collect_directories("${child}" below)
        list(APPEND found ${below})
    endforeach()
    set(${result} ${found} PARENT_SCOPE)
endfunction()

# Compiles JUCE's module sources without warnings in every folder of the project; call it
# once every folder has been added.
function(tavilon_compile_juce_sources_quietly)
    file(GLOB sources "${JUCE_MODULES_DIR}/*/*.cpp" "${JUCE_MODULES_DIR}/*/*.mm")
    _tavilon_collect_directories("${PROJECT_SOURCE_DIR}" directories)
    set_property(SOURCE ${sources} DIRECTORY ${directories} APPEND PROPERTY COMPILE_OPTIONS -w)
endfunction()
