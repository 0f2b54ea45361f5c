# The companion tool and the manual pages, installed with the program:
#   bin/navsplice-plot                      the plotting script
#   share/navsplice/python/navsplice_plot/  its Python package
#   share/man/man1/navsplice.1.gz, navsplice-plot.1.gz
# The script looks for its package in ../share/navsplice/python from its own
# folder, so the two destinations must keep that relation.
set(NAVSPLICE_PYTHON_DIR ${CMAKE_INSTALL_DATADIR}/navsplice/python)
file(RELATIVE_PATH _navsplice_python_from_bin
     /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${NAVSPLICE_PYTHON_DIR})
if(NOT _navsplice_python_from_bin STREQUAL "../share/navsplice/python")
  message(WARNING "navsplice-plot looks for its Python package in "
                  "../share/navsplice/python from its folder, but it is installed in "
                  "${_navsplice_python_from_bin} from ${CMAKE_INSTALL_BINDIR}: the installed "
                  "script will only find it on Python's own path")
endif()

install(PROGRAMS ${PROJECT_SOURCE_DIR}/tools/navsplice-plot
        DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/tools/navsplice_plot
        DESTINATION ${NAVSPLICE_PYTHON_DIR}
        FILES_MATCHING PATTERN "*.py"
        PATTERN "__pycache__" EXCLUDE)

# Manual pages, compressed as Debian wants them (gzip -9n: no name and no
# time stamp, so the same page always gives the same bytes). They are built
# by the target navsplice_man, part of the default build.
set(NAVSPLICE_MAN_PAGES navsplice.1 navsplice-plot.1)
find_program(NAVSPLICE_GZIP gzip)
set(_navsplice_man_files)
foreach(page ${NAVSPLICE_MAN_PAGES})
  set(source ${PROJECT_SOURCE_DIR}/man/${page})
  if(NAVSPLICE_GZIP)
    set(compressed ${PROJECT_BINARY_DIR}/man/${page}.gz)
    add_custom_command(OUTPUT ${compressed}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND sh -c "\"$0\" -9 -n -c \"$1\" > \"$2\"" ${NAVSPLICE_GZIP} ${source} ${compressed}
      DEPENDS ${source}
      COMMENT "Compressing the manual page ${page}"
      VERBATIM)
    list(APPEND _navsplice_man_files ${compressed})
  else()
    list(APPEND _navsplice_man_files ${source})
  endif()
endforeach()
add_custom_target(navsplice_man ALL DEPENDS ${_navsplice_man_files})
install(FILES ${_navsplice_man_files} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
