# The overlay's 8 x 8 host font (the PC character set, codes 0-255).
# Placeholder until the conversion from Debian's console fonts lands: an empty font.
set(_font_cpp ${CMAKE_BINARY_DIR}/generated/host_font.cpp)
file(CONFIGURE OUTPUT ${_font_cpp} CONTENT "#include \"ui/host_font.h\"\nnamespace vexor {\nconst std::array<uint8_t, 2048> kHostFontGlyphs = {};\n}\n" @ONLY)
set(VEXOR_FONT_SOURCE ${_font_cpp})
