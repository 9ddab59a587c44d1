# Fills DST with the templates shipped beside the server: every file of SRC as it is,
# except the definition tables (*.csv), which are built into XNAM32.TGB-style files with
# `karstell-data params-build`.
file(MAKE_DIRECTORY ${DST})
file(GLOB entries LIST_DIRECTORIES false ${SRC}/*)
foreach(entry ${entries})
  get_filename_component(name ${entry} NAME)
  get_filename_component(base ${entry} NAME_WE)
  get_filename_component(ext ${entry} EXT)
  if(ext STREQUAL ".csv")
    execute_process(COMMAND ${TOOL} params-build ${entry} ${DST}/${base}.TGB
                    RESULT_VARIABLE rc OUTPUT_QUIET)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "params-build ${entry} failed (${rc})")
    endif()
  else()
    file(COPY ${entry} DESTINATION ${DST})
  endif()
endforeach()
