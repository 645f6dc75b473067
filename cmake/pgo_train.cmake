# cmake -DSOURCE=.. -DBINARY=.. -DGENERATOR=.. -DCXX=.. -DBUILD_TYPE=..
#   -DFLAGS=.. -DROMS=a|b -DTO=.. -DSTAMP=.. -P pgo_train.cmake
# Builds vespar-headless with counters in BINARY, runs the demo and each
# cartridge of ROMS that exists for 1200 frames, and puts the profile files
# at the same places under TO.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}")
  endif()
endfunction()

run(${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX}
  -DCMAKE_BUILD_TYPE=${BUILD_TYPE} "-DCMAKE_CXX_FLAGS=${FLAGS} -fprofile-generate -fprofile-update=single"
  -DVESPAR_PGO=OFF -DBUILD_TESTING=OFF -DVESPAR_DIRECTFB=OFF -DVESPAR_LIBRETRO=OFF)
run(${CMAKE_COMMAND} --build ${BINARY} --target vespar-headless demo --parallel 8)

file(GLOB_RECURSE old "${BINARY}/*.gcda")
if(old)
  file(REMOVE ${old})
endif()
set(home "${BINARY}/home")
file(MAKE_DIRECTORY "${home}")
string(REPLACE "|" ";" ROMS "${ROMS}")
foreach(rom IN ITEMS "${BINARY}/demo.gb" LISTS ROMS)
  if(EXISTS "${rom}")
    # The runner says "finished" and stops with a failure after its frames.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env HOME=${home}
      ${BINARY}/vespar-headless --frames 1200 ${rom} OUTPUT_QUIET ERROR_QUIET)
  endif()
endforeach()

file(GLOB_RECURSE profiles RELATIVE "${BINARY}" "${BINARY}/CMakeFiles/vespar_core.dir/*.gcda")
if(NOT profiles)
  message(FATAL_ERROR "the training run wrote no profile")
endif()
foreach(p IN LISTS profiles)
  get_filename_component(dir "${TO}/${p}" DIRECTORY)
  file(MAKE_DIRECTORY "${dir}")
  file(COPY_FILE "${BINARY}/${p}" "${TO}/${p}")
endforeach()
string(TIMESTAMP now)
file(WRITE "${STAMP}" "// Profile of the core trained at ${now}.\n")
