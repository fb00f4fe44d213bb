# Build helpers shared by the runtime, the modules and the deliverables.
#
# Module and runtime code is written once and compiled once per runtime edition:
#   newest  - the all-module library (IMpFactory2, IMpPlugin2, IMpUserInterface2B, IMpGraphics2)
#   earlier - the single-module libraries (IMpFactory only, host handed to the constructor)
# The edition is the compile definition PQ_EDITION_EARLIER (0 or 1) carried by the runtime target.

# pq_edition_library(<name> SOURCES ... [NEWEST ...] [EARLIER ...] [LINK ...])
# Makes static libraries <name>_newest and <name>_earlier; NEWEST and EARLIER name the files
# that only one edition builds (where whole operations differ, one file per edition). LINK
# names other edition libraries (by base name) and plain targets (prefixed with '::' are taken
# as they are, e.g. ::m).
function(pq_edition_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;NEWEST;EARLIER;LINK;PUBLIC_INCLUDE" ${ARGN})
    foreach(edition newest earlier)
        set(tgt ${name}_${edition})
        string(TOUPPER ${edition} own)
        add_library(${tgt} STATIC EXCLUDE_FROM_ALL ${ARG_SOURCES} ${ARG_${own}})
        if(edition STREQUAL "earlier")
            target_compile_definitions(${tgt} PUBLIC PQ_EDITION_EARLIER=1)
        else()
            target_compile_definitions(${tgt} PUBLIC PQ_EDITION_EARLIER=0)
        endif()
        target_include_directories(${tgt} PUBLIC ${PROJECT_SOURCE_DIR})
        foreach(dep ${ARG_LINK})
            if(dep MATCHES "^::(.*)")
                target_link_libraries(${tgt} PUBLIC ${CMAKE_MATCH_1})
            else()
                target_link_libraries(${tgt} PUBLIC ${dep}_${edition})
            endif()
        endforeach()
    endforeach()
endfunction()

# pq_deliverable(<name> EDITION newest|earlier SOURCES ... MODULES ...)
# A plug-in library exporting MP_GetFactory alone, in ${PQ_PLUGIN_DIR}: <name>.so on Linux,
# <name>.dll on Windows (pq_windows_deliverable below).
function(pq_deliverable name)
    cmake_parse_arguments(ARG "" "EDITION" "SOURCES;MODULES" ${ARGN})
    set(libraries pq_audio_runtime_${ARG_EDITION})
    foreach(m ${ARG_MODULES})
        list(APPEND libraries ${m}_${ARG_EDITION})
    endforeach()
    if(PQ_PLATFORM STREQUAL "windows")
        pq_windows_deliverable(${name} "${ARG_SOURCES}" "${libraries}")
        pq_windows_version_resource(${name}) # cmake/PqRelease.cmake
    else()
        add_library(${name} MODULE ${ARG_SOURCES})
        target_link_libraries(${name} PRIVATE ${libraries})
        target_link_options(${name} PRIVATE "-Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/exports.map")
        # The fuzz build's sanitizer and coverage runtimes live in the fuzzing executable, which
        # resolves them when it loads the library.
        if(NOT PQ_FUZZ)
            target_link_options(${name} PRIVATE -Wl,--no-undefined)
        endif()
    endif()
    set_target_properties(${name} PROPERTIES
        PREFIX ""
        LIBRARY_OUTPUT_DIRECTORY ${PQ_PLUGIN_DIR})
    set_property(GLOBAL APPEND PROPERTY PQ_DELIVERABLES ${name})
endfunction()

# The Windows DLL of a deliverable, made as a host built with MSVC needs it:
# - The registration list is compiled on its own; its object carries the descriptions in the
#   section pq_plugin_xml as on Linux. objcopy copies the section's bytes out and removes the
#   section from the object the DLL links (a stripped PE keeps only 8 characters of a section
#   name); the NULs that pad the section in the object are cut off (trim_descriptions.cmake),
#   and windres makes the bytes the language-neutral RCDATA resource PQ_PLUGIN_XML, which
#   hosts read without running the DLL.
# - Linked -static (libstdc++, libgcc and winpthread: the DLL imports system DLLs only, which
#   every user has) and -s; MP_GetFactory is exported by dllexport, every other global is
#   excluded (without that, ld exports every global of the static runtimes).
find_program(PQ_TRUNCATE truncate REQUIRED)
function(pq_windows_deliverable name sources libraries)
    list(LENGTH sources count)
    if(NOT count EQUAL 1)
        message(FATAL_ERROR "${name}: a deliverable's sources are its one registration list")
    endif()
    add_library(${name}_registrations OBJECT ${sources})
    target_link_libraries(${name}_registrations PRIVATE ${libraries})

    set(dir ${CMAKE_CURRENT_BINARY_DIR}/descriptions)
    set(xml ${dir}/${name}.xml)
    set(object ${dir}/${name}_registrations.obj)
    set(resource ${dir}/${name}_descriptions.res.obj)
    file(CONFIGURE OUTPUT ${dir}/${name}.rc CONTENT "LANGUAGE 0, 0\nPQ_PLUGIN_XML RCDATA \"${xml}\"\n")
    add_custom_command(OUTPUT ${xml} ${object}
        COMMAND ${CMAKE_OBJCOPY} -O binary --only-section=pq_plugin_xml
                $<TARGET_OBJECTS:${name}_registrations> ${xml}
        COMMAND ${CMAKE_COMMAND} -DFILE=${xml} -DTRUNCATE=${PQ_TRUNCATE}
                -P ${PROJECT_SOURCE_DIR}/cmake/trim_descriptions.cmake
        COMMAND ${CMAKE_OBJCOPY} --remove-section=pq_plugin_xml
                $<TARGET_OBJECTS:${name}_registrations> ${object}
        DEPENDS ${name}_registrations $<TARGET_OBJECTS:${name}_registrations>
        COMMENT "Descriptions of ${name}"
        VERBATIM)
    add_custom_command(OUTPUT ${resource}
        COMMAND ${CMAKE_RC_COMPILER} -O coff -i ${dir}/${name}.rc -o ${resource}
        DEPENDS ${xml} ${dir}/${name}.rc
        VERBATIM)

    add_library(${name} MODULE ${object} ${resource})
    set_source_files_properties(${object} ${resource} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
    set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX SUFFIX ".dll")
    target_link_libraries(${name} PRIVATE ${libraries})
    target_link_options(${name} PRIVATE -static -s -Wl,--exclude-all-symbols -Wl,--no-undefined)
endfunction()
