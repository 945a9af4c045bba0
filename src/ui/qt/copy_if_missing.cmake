# cmake -DSOURCE=<file> -DTARGET=<file> -P copy_if_missing.cmake
# Leaves an existing target alone: the operator may have edited it.
if(NOT EXISTS "${TARGET}")
  file(COPY_FILE "${SOURCE}" "${TARGET}")
endif()
