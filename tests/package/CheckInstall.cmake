# cmake -DBUILD=DIR -DROOT=DIR -DEXPECTED=FILE [-DMODULE=PATH] -P CheckInstall.cmake
# Installs the build under ROOT as a package would (prefix /usr), then compares what is there
# with EXPECTED, one path a line, and MODULE when given; every file missing or extra is named.
file(REMOVE_RECURSE ${ROOT})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${ROOT}
                        ${CMAKE_COMMAND} --install ${BUILD} --prefix /usr
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
file(GLOB_RECURSE Installed LIST_DIRECTORIES false RELATIVE ${ROOT} ${ROOT}/*)
file(STRINGS ${EXPECTED} Expected)
if(MODULE)
    list(APPEND Expected ${MODULE})
endif()
set(Missing ${Expected})
list(REMOVE_ITEM Missing ${Installed})
set(Extra ${Installed})
list(REMOVE_ITEM Extra ${Expected})
if(Missing OR Extra)
    list(JOIN Missing "\n  " Missing)
    list(JOIN Extra "\n  " Extra)
    message(FATAL_ERROR "missing:\n  ${Missing}\nnot expected:\n  ${Extra}")
endif()
