# Run by `cmake --install` (CMAKE_INSTALL_PREFIX is then the prefix being installed to):
# writes zraudio.pc with that prefix and the library and include folders under it, or as given
# when they were given as absolute paths.
function(zr_write_pkg_config template output)
  set(ZR_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  foreach(dir ZR_PC_LIBDIR ZR_PC_INCLUDEDIR)
    if(NOT IS_ABSOLUTE "${${dir}}")
      set(${dir} "\${prefix}/${${dir}}")
    endif()
  endforeach()
  configure_file(${template} ${output} @ONLY)
endfunction()
