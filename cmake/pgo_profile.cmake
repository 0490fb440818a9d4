# Copies the training run's counts (COUNTED, one .gcda file per instrumented object, named after
# the object's path) under the names the real objects' compiles look for in PROFILE: GCC names a
# profile after its object's absolute path, '/' written '#', without ".o".
# SOURCES: the hot sources relative to src/; OBJECT_DIR: the real objects' folder.
file(MAKE_DIRECTORY ${PROFILE})
set(copied 0)
foreach(rel IN LISTS SOURCES)
  string(REPLACE "/" "#" tail "${rel}")
  file(GLOB found "${COUNTED}/*#${tail}.gcda")
  list(LENGTH found n)
  if(n GREATER 1)
    message(FATAL_ERROR "more than one count for ${rel}: ${found}")
  endif()
  if(n EQUAL 1)
    string(REPLACE "/" "#" name "${OBJECT_DIR}/${rel}")
    file(COPY_FILE ${found} "${PROFILE}/${name}.gcda")
    math(EXPR copied "${copied} + 1")
  endif()
endforeach()
# Without counts the compiles would go on silently without a profile (they are told not to warn
# of a missing one, for a source the training program does not link).
if(copied EQUAL 0)
  message(FATAL_ERROR "the training run left no counts in ${COUNTED}")
endif()
