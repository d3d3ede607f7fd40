# Run by CPack before it packs (CPACK_PRE_BUILD_SCRIPTS): the programs lose
# their .comment section, the compiler's and the C library's version
# strings, which a Debian package leaves out as dh_strip does. CPack has
# stripped their symbols already.
file(GLOB programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/*")
foreach(program IN LISTS programs)
  execute_process(COMMAND objcopy --remove-section=.comment "${program}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "objcopy could not remove the .comment section of ${program}")
  endif()
endforeach()
