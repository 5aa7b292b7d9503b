# Refuses a source file of a lower layer that includes a header of a higher one:
#   cmake -DGLOBS=dir/*.h;dir/*.cpp -DFORBIDDEN=regex -DLAYER=name -P check_layers.cmake
file(GLOB files ${GLOBS})
foreach(file IN LISTS files)
  file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    if(line MATCHES "${FORBIDDEN}")
      message(FATAL_ERROR "${file}: the ${LAYER} layer may not ${line}")
    endif()
  endforeach()
endforeach()
