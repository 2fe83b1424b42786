// Build-time converter: turns the console fonts into the overlay's 8 x 8 host font, the PC
// character set as a C++ array (8 bytes per code, bit 7 the leftmost pixel).
//
//   font2cpp BASE.psf UNICODE.psf OUT.cpp [CODE=U+XXXX ...]
//
// BASE gives the glyphs of codes 0-255 in code order. Each CODE=U+XXXX replaces the glyph
// of that code (hexadecimal) with the glyph that UNICODE's mapping table gives for the code
// point. Both fonts are PSF (version 1 or 2) files, already decompressed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kGlyphBytes = 8;
constexpr int kCodes = 256;

struct PsfFont {
  std::vector<uint8_t> Glyphs;        // kGlyphBytes per glyph
  std::vector<uint32_t> GlyphOfCode;  // code point -> glyph + 1 (0: not mapped)
  size_t GlyphCount = 0;
};

[[noreturn]] void Fail(const std::string& text) {
  std::fprintf(stderr, "font2cpp: %s\n", text.c_str());
  std::exit(1);
}

uint32_t Little(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + i];
  return v;
}

void Map(PsfFont& font, uint32_t codePoint, size_t glyph) {
  if (codePoint >= font.GlyphOfCode.size()) font.GlyphOfCode.resize(codePoint + 1, 0);
  // The first glyph that names a code point keeps it.
  if (font.GlyphOfCode[codePoint] == 0) font.GlyphOfCode[codePoint] = glyph + 1;
}

// PSF1 table: per glyph, 16-bit code points up to FFFFh; FFFEh starts the sequences, which
// stand for combined characters and are skipped.
void ReadTable1(PsfFont& font, const std::vector<uint8_t>& b, size_t at) {
  for (size_t glyph = 0; glyph < font.GlyphCount && at + 1 < b.size(); ++glyph) {
    bool sequence = false;
    for (; at + 1 < b.size(); at += 2) {
      const uint32_t v = Little(b, at, 2);
      if (v == 0xFFFF) break;
      if (v == 0xFFFE) sequence = true;
      if (!sequence) Map(font, v, glyph);
    }
    at += 2;
  }
}

// PSF2 table: per glyph, UTF-8 code points up to FFh; FEh starts the sequences.
void ReadTable2(PsfFont& font, const std::vector<uint8_t>& b, size_t at) {
  for (size_t glyph = 0; glyph < font.GlyphCount && at < b.size(); ++glyph) {
    bool sequence = false;
    while (at < b.size() && b[at] != 0xFF) {
      if (b[at] == 0xFE) {
        sequence = true;
        ++at;
        continue;
      }
      const uint8_t lead = b[at];
      const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
      uint32_t v = extra == 0 ? lead : lead & (0x3F >> extra);
      for (int i = 1; i <= extra && at + i < b.size(); ++i) v = (v << 6) | (b[at + i] & 0x3F);
      at += 1 + extra;
      if (!sequence) Map(font, v, glyph);
    }
    ++at;
  }
}

PsfFont ReadPsf(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(std::string("cannot read ") + path);
  const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
  PsfFont font;
  size_t glyphsAt = 0;
  size_t tableAt = 0;
  bool hasTable = false;
  bool version2 = false;
  if (b.size() >= 4 && b[0] == 0x36 && b[1] == 0x04) {
    if (b[3] != kGlyphBytes) Fail(std::string(path) + " is not an 8 x 8 font");
    font.GlyphCount = (b[2] & 0x01) ? 512 : 256;
    hasTable = (b[2] & 0x06) != 0;
    glyphsAt = 4;
  } else if (b.size() >= 32 && Little(b, 0, 4) == 0x864AB572) {
    const uint32_t headerSize = Little(b, 8, 4);
    const uint32_t flags = Little(b, 12, 4);
    font.GlyphCount = Little(b, 16, 4);
    if (Little(b, 20, 4) != kGlyphBytes || Little(b, 24, 4) != 8 || Little(b, 28, 4) != 8) {
      Fail(std::string(path) + " is not an 8 x 8 font");
    }
    hasTable = (flags & 1) != 0;
    glyphsAt = headerSize;
    version2 = true;
  } else {
    Fail(std::string(path) + " is not a PSF font");
  }
  tableAt = glyphsAt + font.GlyphCount * kGlyphBytes;
  if (tableAt > b.size()) Fail(std::string(path) + " is cut short");
  font.Glyphs.assign(b.begin() + glyphsAt, b.begin() + tableAt);
  if (hasTable) {
    if (version2) {
      ReadTable2(font, b, tableAt);
    } else {
      ReadTable1(font, b, tableAt);
    }
  }
  return font;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) Fail("usage: font2cpp BASE.psf UNICODE.psf OUT.cpp [CODE=U+XXXX ...]");
  const PsfFont base = ReadPsf(argv[1]);
  const PsfFont unicode = ReadPsf(argv[2]);
  if (base.GlyphCount < kCodes) Fail(std::string(argv[1]) + " has fewer than 256 glyphs");
  std::vector<uint8_t> glyphs(base.Glyphs.begin(), base.Glyphs.begin() + kCodes * kGlyphBytes);

  for (int i = 4; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t split = arg.find("=U+");
    if (split == std::string::npos) Fail("bad replacement " + arg);
    const unsigned long code = std::strtoul(arg.substr(0, split).c_str(), nullptr, 16);
    const unsigned long point = std::strtoul(arg.substr(split + 3).c_str(), nullptr, 16);
    if (code >= kCodes) Fail("bad code in " + arg);
    if (point >= unicode.GlyphOfCode.size() || unicode.GlyphOfCode[point] == 0) {
      Fail(std::string(argv[2]) + " has no glyph for U+" + arg.substr(split + 3));
    }
    const size_t glyph = unicode.GlyphOfCode[point] - 1;
    for (int r = 0; r < kGlyphBytes; ++r) {
      glyphs[code * kGlyphBytes + r] = unicode.Glyphs[glyph * kGlyphBytes + r];
    }
  }

  std::string out =
      "// Generated at build time from the console fonts; do not edit.\n"
      "#include \"ui/host_font.h\"\n\nnamespace vexor {\n\n"
      "const std::array<uint8_t, 2048> kHostFontGlyphs = {\n";
  char line[96];
  for (int code = 0; code < kCodes; ++code) {
    const uint8_t* g = &glyphs[code * kGlyphBytes];
    std::snprintf(line, sizeof line,
                  "    0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X,  // %02X\n",
                  g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7], code);
    out += line;
  }
  out += "};\n\n}  // namespace vexor\n";

  std::ofstream file(argv[3], std::ios::binary | std::ios::trunc);
  file << out;
  if (!file) Fail(std::string("cannot write ") + argv[3]);
  return 0;
}
