# The ThreadSanitizer run's reports, which every program of the run writes to a file of its
# own under DIR: MODE=clear removes those of an earlier run, MODE=check fails on any, with
# their text.
file(GLOB reports ${DIR}/report.*)
if(MODE STREQUAL "clear")
    file(MAKE_DIRECTORY ${DIR})
    if(reports)
        file(REMOVE ${reports})
    endif()
elseif(reports)
    set(text "")
    foreach(r ${reports})
        file(READ ${r} one)
        string(APPEND text "${r}:\n${one}\n")
    endforeach()
    message(FATAL_ERROR "ThreadSanitizer reported:\n${text}")
endif()
