# The overlay's 8 x 8 host font: the IBM PC character set, codes 0-255, embedded at build time.
# No font file is kept in the repository: the glyphs come from Debian's console fonts. The
# cp865 font is the PC set except three codes (9Bh, 9Dh, AFh hold the Danish-Norwegian
# letters there); the VGA font's Unicode table gives the PC glyphs for those three.

set(VEXOR_CONSOLE_FONT_DIR /usr/share/consolefonts CACHE PATH
  "Folder holding Debian's console fonts (packages console-data and console-setup-linux)")

set(_font_base ${VEXOR_CONSOLE_FONT_DIR}/cp865-8x8.psf.gz)
set(_font_unicode ${VEXOR_CONSOLE_FONT_DIR}/Uni2-VGA8.psf.gz)
if(NOT EXISTS ${_font_base})
  message(FATAL_ERROR "Console font ${_font_base} is missing: install the Debian package "
    "console-data (apt-get install console-data), or set VEXOR_CONSOLE_FONT_DIR")
endif()
if(NOT EXISTS ${_font_unicode})
  message(FATAL_ERROR "Console font ${_font_unicode} is missing: install the Debian package "
    "console-setup-linux (apt-get install console-setup-linux), or set VEXOR_CONSOLE_FONT_DIR")
endif()
find_program(VEXOR_GZIP gzip REQUIRED)

set(_font_dir ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${_font_dir})
foreach(_font IN ITEMS ${_font_base} ${_font_unicode})
  get_filename_component(_name ${_font} NAME_WLE)
  execute_process(COMMAND ${VEXOR_GZIP} -dc ${_font} OUTPUT_FILE ${_font_dir}/${_name}
    RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "Cannot decompress the console font ${_font}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_font})
endforeach()

add_executable(vexor_font2cpp ${CMAKE_SOURCE_DIR}/cmake/font2cpp.cpp)
set(_font_cpp ${_font_dir}/host_font.cpp)
# PC codes 9Bh, 9Dh and AFh are the cent sign, the yen sign and the right guillemet.
add_custom_command(OUTPUT ${_font_cpp}
  COMMAND vexor_font2cpp ${_font_dir}/cp865-8x8.psf ${_font_dir}/Uni2-VGA8.psf ${_font_cpp}
    9B=U+00A2 9D=U+00A5 AF=U+00BB
  DEPENDS vexor_font2cpp ${_font_dir}/cp865-8x8.psf ${_font_dir}/Uni2-VGA8.psf
  COMMENT "Converting the console fonts into the host font")
set(VEXOR_FONT_SOURCE ${_font_cpp})
