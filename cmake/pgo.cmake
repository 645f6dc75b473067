# Profile-guided optimisation of the core (VESPAR_PGO, GCC only). A copy of
# the project is built with counters in pgo/train of the build folder (the
# same object names, which the profile of file-local functions depends on),
# runs the demo cartridge and the training cartridges (VESPAR_PGO_ROMS, a
# list; those that do not exist are skipped), and its profile steers the
# compilation of vespar_core. The training runs again when a source file
# of the core changes (headers alone do not start it).
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  message(FATAL_ERROR "VESPAR_PGO needs GCC")
endif()
set(VESPAR_PGO_ROMS
  ${PROJECT_SOURCE_DIR}/../shared/testroms/blargg/cpu_instrs/cpu_instrs.gb
  CACHE STRING "Cartridges run for the profile, besides the demo")

# A header that every object of the core includes: it changes with each
# training, so that they all build again.
set(VESPAR_PGO_STAMP ${PROJECT_BINARY_DIR}/pgo/trained.h)
string(JOIN "|" VESPAR_PGO_RUNS ${VESPAR_PGO_ROMS})
add_custom_command(OUTPUT ${VESPAR_PGO_STAMP}
  COMMAND ${CMAKE_COMMAND}
    -DSOURCE=${PROJECT_SOURCE_DIR} -DBINARY=${PROJECT_BINARY_DIR}/pgo/train
    -DGENERATOR=${CMAKE_GENERATOR} -DCXX=${CMAKE_CXX_COMPILER}
    -DBUILD_TYPE=${CMAKE_BUILD_TYPE} -DFLAGS=${CMAKE_CXX_FLAGS}
    -DROMS=${VESPAR_PGO_RUNS} -DTO=${PROJECT_BINARY_DIR} -DSTAMP=${VESPAR_PGO_STAMP}
    -P ${PROJECT_SOURCE_DIR}/cmake/pgo_train.cmake
  DEPENDS ${VESPAR_CORE_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/pgo_train.cmake
  COMMENT "Training the core's profile" VERBATIM)
add_custom_target(vespar_pgo_train DEPENDS ${VESPAR_PGO_STAMP})
add_dependencies(vespar_core vespar_pgo_train)
target_compile_options(vespar_core PRIVATE -fprofile-use -Wno-missing-profile
  -include ${VESPAR_PGO_STAMP})
