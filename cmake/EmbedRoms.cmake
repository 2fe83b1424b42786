# Embeds the machine maker's ROM images into the program's data.
# The images are copyrighted and never part of the repository: they are read from
# VEXOR_ROM_DIR at configure time and checked against their known SHA-256 sums.

set(VEXOR_ROM_NAMES basic-901226-01.bin characters-901225-01.bin kernal-901227-03.bin)
set(VEXOR_ROM_SUMS
  89878cea0a268734696de11c4bae593eaaa506465d2029d619c0e0cbccdfa62d
  fd0d53b8480e86163ac98998976c72cc58d5dd8eb824ed7b829774e74213b420
  83c60d47047d7beab8e5b7bf6f67f80daa088b7a6a27de0d7e016f6484042721)
set(VEXOR_ROM_SYMBOLS kBasicRomImage kCharacterRomImage kKernalRomImage)

set(_default_rom_dir ${CMAKE_SOURCE_DIR}/../shared/roms)
set(_have_local TRUE)
foreach(_name IN LISTS VEXOR_ROM_NAMES)
  if(NOT EXISTS ${CMAKE_SOURCE_DIR}/roms/${_name})
    set(_have_local FALSE)
  endif()
endforeach()
if(_have_local)
  set(_default_rom_dir ${CMAKE_SOURCE_DIR}/roms)
endif()
set(VEXOR_ROM_DIR ${_default_rom_dir} CACHE PATH "Folder holding the BASIC, character and KERNAL ROM images")

set(_rom_cpp ${CMAKE_BINARY_DIR}/generated/rom_images.cpp)
set(_body "// Generated at configure time from ${VEXOR_ROM_DIR}; do not edit.\n#include \"shell/rom_images.h\"\n\nnamespace vexor {\n")
foreach(_index RANGE 2)
  list(GET VEXOR_ROM_NAMES ${_index} _name)
  list(GET VEXOR_ROM_SUMS ${_index} _sum)
  list(GET VEXOR_ROM_SYMBOLS ${_index} _symbol)
  set(_file ${VEXOR_ROM_DIR}/${_name})
  if(NOT EXISTS ${_file})
    message(FATAL_ERROR "ROM image ${_name} is missing from ${VEXOR_ROM_DIR} (expected SHA-256 ${_sum}); set VEXOR_ROM_DIR to the folder that holds it")
  endif()
  file(SHA256 ${_file} _actual)
  if(NOT _actual STREQUAL _sum)
    message(FATAL_ERROR "ROM image ${_file} has SHA-256 ${_actual}, expected ${_sum}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_file})
  file(READ ${_file} _hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
  string(LENGTH "${_hex}" _hexlen)
  math(EXPR _size "${_hexlen} / 2")
  string(APPEND _body "const std::array<uint8_t, ${_size}> ${_symbol} = {${_bytes}};\n")
endforeach()
string(APPEND _body "}  // namespace vexor\n")
file(CONFIGURE OUTPUT ${_rom_cpp} CONTENT "${_body}" @ONLY)
set(VEXOR_ROM_SOURCE ${_rom_cpp})
