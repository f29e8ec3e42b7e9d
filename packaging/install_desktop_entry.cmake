# Run at install time: writes the desktop entry with the absolute path of the
# installed program, so the menu starts it also when the install prefix's bin
# folder is not on PATH (an install under ~/.local, /opt, ...).
# Expects TEMPLATE (the entry with @LUMIFORGE_EXEC@ still in it), WORKDIR (a
# folder of the build tree to write it in first), BINDIR and DATADIR (relative
# to the prefix, or absolute) and PROGRAM.

if(IS_ABSOLUTE "${BINDIR}")
  set(program "${BINDIR}/${PROGRAM}")
else()
  set(program "${CMAKE_INSTALL_PREFIX}/${BINDIR}/${PROGRAM}")
endif()

# The Exec key's own quoting: a path with a reserved character goes in double
# quotes, with the four characters that stay special there escaped.
set(exec "${program}")
if(exec MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  string(REPLACE "\"" "\\\"" exec "${exec}")
  string(REPLACE "`" "\\`" exec "${exec}")
  string(REPLACE "$" "\\$" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
# Then the escapes of every string value: a backslash is written twice, and a
# per-cent sign would start a field code.
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "%" "%%" exec "${exec}")

if(IS_ABSOLUTE "${DATADIR}")
  set(destination "${DATADIR}/applications")
else()
  set(destination "${CMAKE_INSTALL_PREFIX}/${DATADIR}/applications")
endif()

# One folder per destination, so that installs into different places at the
# same time do not write each other's entry.
string(MD5 key "$ENV{DESTDIR}${destination}")
get_filename_component(name "${TEMPLATE}" NAME)
set(output "${WORKDIR}/${key}/${name}")
file(READ "${TEMPLATE}" entry)
string(REPLACE "@LUMIFORGE_EXEC@" "${exec}" entry "${entry}")
file(WRITE "${output}" "${entry}")
file(INSTALL "${output}" DESTINATION "${destination}")
