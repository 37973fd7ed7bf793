# lf_warnings(TARGET ...): the warnings our own code is held to, errors as well when
# LUMENFOLD_WERROR is on (the `ci` preset). Generated sources and code from elsewhere do not get them.
function(lf_warnings)
  foreach(target ${ARGN})
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic $<$<BOOL:${LUMENFOLD_WERROR}>:-Werror>)
  endforeach()
endfunction()
