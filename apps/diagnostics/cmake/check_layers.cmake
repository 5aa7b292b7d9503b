# Refuses a source file of a layer that includes a project header from
# outside what its layer may use (an allow-list, so a new folder cannot
# slip past); tests beside the code may include their helpers:
#   cmake -DGLOBS=dir/*.h;dir/*.cpp -DALLOWED=regex -DLAYER=name -P check_layers.cmake
file(GLOB files ${GLOBS})
foreach(file IN LISTS files)
  if(file MATCHES "_test[.]cpp$")
    continue()
  endif()
  file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    if(NOT line MATCHES "${ALLOWED}")
      message(FATAL_ERROR "${file}: the ${LAYER} layer may not ${line}")
    endif()
  endforeach()
endforeach()
