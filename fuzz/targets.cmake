# The hardening targets: every outside input of the program, one libFuzzer
# target each, and the program that writes their seed corpora. Included by
# CMakeLists.txt; fuzz/run-all builds and runs them all.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
find_package(ZLIB REQUIRED)

add_library(vespar_fuzz_support OBJECT
  fuzz_env.cpp fuzz_commands.cpp fuzz_carts.cpp fuzz_pace.cpp zlib_inflate.cpp
  ../tests/support/gzip_writer.cpp)
target_link_libraries(vespar_fuzz_support PUBLIC vespar_sm83 vespar_core ZLIB::ZLIB)

# exit ends an input, not the fuzzer; cpu_emulate and sm83::next_limit (by
# their linker names) go through the counters of fuzz_pace.cpp.
set(FUZZ_WRAPS -Wl,--wrap=exit -Wl,--wrap=_Z11cpu_emulateib -Wl,--wrap=_ZN4sm8310next_limitEv)
foreach(name rom unzip loadstate rc_command rc_source rtc sram joystick link_packet)
  add_executable(${name}_fuzz ${name}_fuzz.cpp fuzz_machine.cpp)
  target_link_libraries(${name}_fuzz PRIVATE vespar_fuzz_support vespar_core
    vespar_headless_platform)
  target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer,address,undefined ${FUZZ_WRAPS})
endforeach()

# The link target speaks the link protocol's packets.
target_link_libraries(link_packet_fuzz PRIVATE vespar_link)

# The rom target also drives the libretro core's load path, built with the
# same sanitizers and opened with dlopen.
if(TARGET vespar_libretro)
  target_sources(rom_fuzz PRIVATE ../tests/libretro/retro_driver.cpp)
  target_include_directories(rom_fuzz PRIVATE ${LIBRETRO_INCLUDE_DIR} ../tests)
  target_compile_definitions(rom_fuzz PRIVATE
    VESPAR_LIBRETRO_CORE="$<TARGET_FILE:vespar_libretro>")
  add_dependencies(rom_fuzz vespar_libretro)
  target_compile_options(vespar_core_pic PRIVATE -Wno-error)
  set_source_files_properties(../tests/libretro/retro_driver.cpp PROPERTIES
    COMPILE_OPTIONS -fno-sanitize=fuzzer-no-link)
endif()

add_executable(fuzz_seeds fuzz_seeds.cpp fuzz_carts.cpp ../tests/support/gzip_writer.cpp)
target_link_libraries(fuzz_seeds PRIVATE vespar_sm83 vespar_core vespar_headless_platform
  ZLIB::ZLIB)
target_link_options(fuzz_seeds PRIVATE -fsanitize=address,undefined)

# The harness's own code and the cartridge assembler are no part of what is
# measured.
set_source_files_properties(fuzz_env.cpp fuzz_carts.cpp fuzz_pace.cpp zlib_inflate.cpp
  ../tests/support/gzip_writer.cpp PROPERTIES COMPILE_OPTIONS -fno-sanitize=fuzzer-no-link)
target_compile_options(vespar_sm83 PRIVATE -fno-sanitize=fuzzer-no-link -Wno-error)

# The demo cartridge is one more image seed (see run-all).
target_compile_options(vespar-make-demo PRIVATE -Wno-error)
