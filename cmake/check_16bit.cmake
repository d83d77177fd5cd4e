# Compiles every core source and every shared platform source with the DOS
# build's flags, without linking: anything the 16-bit freestanding build
# cannot take fails here, on the host, before the DOS build ever sees it.
file(GLOB sources ${SOURCE_DIR}/gate/*.cpp ${SOURCE_DIR}/store/*.cpp ${SOURCE_DIR}/serial/*.cpp
     ${SOURCE_DIR}/platform/*.cpp)
set(failed 0)
foreach(source IN LISTS sources)
  execute_process(COMMAND ${CXX} ${FLAGS} -I${SOURCE_DIR} -I${SOURCE_DIR}/platform/dos/include -fsyntax-only ${source}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message("${source}:\n${out}${err}")
    set(failed 1)
  endif()
endforeach()
list(LENGTH sources count)
if(failed)
  message(FATAL_ERROR "core sources do not compile for 16-bit DOS")
endif()
message("${count} sources compile for 16-bit DOS")
