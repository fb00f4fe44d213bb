# Run by CPack after it made a zip or tar.gz: the archive is made again from the same staged
# files, listed in sorted order (CPack adds them in the order the file system lists them,
# which differs between machines). Files only: unpacking makes their folders. The staged
# files' times and modes were fixed before (normalise.cmake); the owner is the packing user's
# (root; scripts/release.sh packs under fakeroot otherwise).
if(NOT CPACK_GENERATOR MATCHES "^(ZIP|TGZ)$" OR NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    return()
endif()
execute_process(COMMAND find ${CPACK_PACKAGE_FILE_NAME} ! -type d
                WORKING_DIRECTORY ${CPACK_TOPLEVEL_DIRECTORY} OUTPUT_VARIABLE entries COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" entries "${entries}")
list(REMOVE_ITEM entries "")
list(SORT entries)
list(JOIN entries "\n" listing)
file(WRITE ${CPACK_TOPLEVEL_DIRECTORY}/sorted-entries.txt "${listing}\n")
foreach(package ${CPACK_PACKAGE_FILES})
    if(CPACK_GENERATOR STREQUAL "ZIP")
        set(how cf ${package} --format=zip)
    else()
        set(how czf ${package} --format=paxr)
    endif()
    file(REMOVE ${package})
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar ${how} --files-from=sorted-entries.txt
                    WORKING_DIRECTORY ${CPACK_TOPLEVEL_DIRECTORY} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
