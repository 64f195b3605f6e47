# Installs the build into PREFIX and checks that the program, its manual page, the README and
# the licence are there.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} RESULT_VARIABLE rc
                OUTPUT_QUIET)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "install failed: ${rc}")
endif()
foreach(f bin/jd share/man/man1/jd.1.gz share/doc/jd/README.md share/doc/jd/copyright)
    if(NOT EXISTS ${PREFIX}/${f})
        message(FATAL_ERROR "missing ${f} in the install tree")
    endif()
endforeach()
execute_process(COMMAND ${PREFIX}/bin/jd --version OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^jd [0-9]+\\.[0-9]+")
    message(FATAL_ERROR "jd --version said '${out}' (${rc})")
endif()
file(REMOVE_RECURSE ${PREFIX})
