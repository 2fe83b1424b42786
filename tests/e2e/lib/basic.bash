# Writes a one-line tokenised BASIC program, 10 PRINT "TEXT", as a PRG file at $0801.
# Usage: make_print_prg FILE TEXT   (TEXT in capitals and digits)
make_print_prg() {
  local file=$1 text=$2
  local length=$(( 4 + 3 + ${#text} + 2 ))   # link, line number, PRINT " ... " and the end byte
  local link=$(( 0x0801 + length ))
  {
    printf '\x01\x08'
    printf "\\x$(printf %02x $((link & 255)))\\x$(printf %02x $((link >> 8)))"
    printf '\x0a\x00\x99\x20\x22%s\x22\x00\x00\x00' "$text"
  } >"$file"
}
