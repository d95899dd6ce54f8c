# One warning set for every target of the tree; CI turns it into errors.
function(zr_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(ZR_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
