# Run by CPack on the staged files before it packs them: every file and folder gets the time
# of SOURCE_DATE_EPOCH (scripts/release.sh takes it from the last commit) and the modes
# u=rwX,go=rX, so that the archives of one commit are the same bytes whenever they are made.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    return()
endif()
foreach(dir ${CPACK_TEMPORARY_INSTALL_DIRECTORY} ${CPACK_TEMPORARY_DIRECTORY})
    if(IS_DIRECTORY "${dir}")
        execute_process(COMMAND chmod -R u=rwX,go=rX "${dir}" COMMAND_ERROR_IS_FATAL ANY)
        execute_process(COMMAND find "${dir}" -exec touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" {} +
                        COMMAND_ERROR_IS_FATAL ANY)
    endif()
endforeach()
