# Releases: what `cmake --install` puts where, the packages CPack makes from it (scripts/release.sh),
# and the Windows DLLs' version resource. The version is the project's (CMakeLists.txt).
#
# Layout under the prefix (Linux):          The Windows zip:
#   bin/pqhost                                pq-modules-<v>-windows-x64/modules/*.dll
#   lib/pq-modules/*.so                       pq-modules-<v>-windows-x64/INSTALL.txt
#   share/pq-modules/examples/, *.schema.json       LICENSE.txt, CHANGELOG.md
#   share/doc/pq-modules/ (README, notes, licence, change log)
#   share/man/man1/pqhost.1

# What each deliverable holds, for the DLLs' file descriptions and the install guide.
set(PQ_HOLDS_pq_Modules "All eleven modules (newest edition): Envelope3, ArrayOsc, ArrayLFO, pqTuner, waveEditor, pq_TextRectangle, pq_ClickRectangleGui, BoolText, DoubleClickReset, pq_FloatResetX2, Pq_presetincrementfixerGui")
set(PQ_HOLDS_pq_ADSR3 "Envelope3: ADSR envelope with curved segments")
set(PQ_HOLDS_pq_ArrayLFO "ArrayLFO: low-frequency oscillator playing a single-cycle wave")
set(PQ_HOLDS_pq_ArrayOsc "ArrayOsc: two-wave oscillator with detuned voices")
set(PQ_HOLDS_pq_Tuner "pqTuner: semitone selection and fine offset to pitch")
set(PQ_HOLDS_pq_BoolText "BoolText: shows a bool as one of two texts")
set(PQ_HOLDS_pq_DoubleClickReset "DoubleClickReset: resets a value on a double click")
set(PQ_HOLDS_pq_FloatResetX2 "pq_FloatResetX2: resets a value on either of two triggers")
set(PQ_HOLDS_pq_TextRectangle "pq_TextRectangle: rounded gradient button with a styled text")
set(PQ_HOLDS_pq_waveEditor "waveEditor: draws, generates and modifies four single-cycle waves")

# pq_windows_version_resource(<deliverable>)
# Links a VERSIONINFO resource into the deliverable's DLL (compiled by windres on its own,
# beside the description resource).
function(pq_windows_version_resource name)
    set(PQ_RC_NAME ${name})
    set(PQ_RC_DESCRIPTION "pq modules ${PROJECT_VERSION} - ${PQ_HOLDS_${name}}")
    if(name STREQUAL "pq_Modules")
        set(PQ_RC_DESCRIPTION "pq modules ${PROJECT_VERSION} - all eleven modules")
    endif()
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/version)
    set(rc ${dir}/${name}_version.rc)
    set(resource ${dir}/${name}_version.res.obj)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/release/version.rc.in ${rc} @ONLY)
    add_custom_command(OUTPUT ${resource}
        COMMAND ${CMAKE_RC_COMPILER} -O coff -i ${rc} -o ${resource}
        DEPENDS ${rc}
        COMMENT "Version resource of ${name}"
        VERBATIM)
    set_source_files_properties(${resource} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
    target_sources(${name} PRIVATE ${resource})
endfunction()

# The manual page, made from the built pqhost's help (cmake/release/man_page.cmake).
function(pq_manual_page)
    set(page ${CMAKE_BINARY_DIR}/man/pqhost.1)
    add_custom_command(OUTPUT ${page}
        COMMAND ${CMAKE_COMMAND} -DPQHOST=$<TARGET_FILE:pqhost> -DVERSION=${PROJECT_VERSION}
                -DCHANGELOG=${PROJECT_SOURCE_DIR}/CHANGELOG.md -DOUTPUT=${page}
                -P ${PROJECT_SOURCE_DIR}/cmake/release/man_page.cmake
        DEPENDS pqhost ${PROJECT_SOURCE_DIR}/cmake/release/man_page.cmake ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        COMMENT "Manual page pqhost.1"
        VERBATIM)
    add_custom_target(pqhost_manual ALL DEPENDS ${page})
    install(FILES ${page} DESTINATION share/man/man1)
endfunction()

# Install rules and the CPack set-up of the platform's packages.
function(pq_install_and_package)
    get_property(deliverables GLOBAL PROPERTY PQ_DELIVERABLES)
    set(CPACK_PACKAGE_NAME pq-modules)
    set(CPACK_PACKAGE_VENDOR "The pq modules developers")
    set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
    set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
    set(CPACK_STRIP_FILES TRUE)
    set(CPACK_THREADS 1)
    set(CPACK_SOURCE_GENERATOR "")
    # Fixed times, owners' permissions and order of the staged files (cmake/release/normalise.cmake).
    set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/release/normalise.cmake)
    # The zip's and the tar.gz's entries in sorted order (cmake/release/sorted_archive.cmake).
    set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/release/sorted_archive.cmake)

    if(PQ_PLATFORM STREQUAL "windows")
        install(TARGETS ${deliverables} LIBRARY DESTINATION modules RUNTIME DESTINATION modules)
        set(PQ_DLL_TABLE "")
        foreach(name ${deliverables})
            string(APPEND PQ_DLL_TABLE "  ${name}.dll\n      ${PQ_HOLDS_${name}}\n")
        endforeach()
        configure_file(${PROJECT_SOURCE_DIR}/cmake/release/INSTALL-windows.txt.in
                       ${CMAKE_BINARY_DIR}/release/INSTALL.txt @ONLY)
        configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/release/LICENSE.txt COPYONLY)
        install(FILES ${CMAKE_BINARY_DIR}/release/INSTALL.txt ${CMAKE_BINARY_DIR}/release/LICENSE.txt
                      ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION .)
        set(CPACK_GENERATOR ZIP)
        set(CPACK_PACKAGE_FILE_NAME pq-modules-${PROJECT_VERSION}-windows-x64)
    else()
        install(TARGETS ${deliverables} LIBRARY DESTINATION lib/pq-modules)
        install(TARGETS pqhost RUNTIME DESTINATION bin)
        install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION share/pq-modules/examples)
        install(FILES ${PROJECT_SOURCE_DIR}/docs/patch.schema.json ${PROJECT_SOURCE_DIR}/docs/info.schema.json
                DESTINATION share/pq-modules)
        install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
                      ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/docs/performance.md
                      ${PROJECT_SOURCE_DIR}/docs/reliability.md ${PROJECT_SOURCE_DIR}/docs/windows.md
                      ${PROJECT_SOURCE_DIR}/docs/play-window.png
                DESTINATION share/doc/pq-modules)
        if(NOT PQ_FUZZ)
            pq_manual_page()
        endif()
        set(CPACK_GENERATOR "TGZ;DEB")
        set(CPACK_PACKAGE_FILE_NAME pq-modules-${PROJECT_VERSION}-linux-x86_64)
        set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
        set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The pq modules developers <maintainers@pq-modules.invalid>")
        set(CPACK_DEBIAN_PACKAGE_SECTION sound)
        set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
            "The ten module libraries (in /usr/lib/pq-modules) and pqhost, which\nlists, renders, plays and validates patches of them without a host.")
        # Dependencies from what pqhost and the libraries link (dpkg-shlibdeps).
        set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
        set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
    endif()
    include(CPack)
endfunction()
