# Copies IN to OUT with every line ending in CR LF, for the Windows ZIP.
file(READ "${IN}" Text)
string(REPLACE "\r\n" "\n" Text "${Text}")
string(REPLACE "\n" "\r\n" Text "${Text}")
file(WRITE "${OUT}" "${Text}")
