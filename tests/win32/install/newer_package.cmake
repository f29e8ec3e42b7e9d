# Makes the package description of a newer version from the real one, for the
# upgrade cases: the same upgrade code, another product code and version.
#   cmake -DIN=<wxs> -DOUT=<wxs> -DVERSION=<a.b.c.d> -DNEWER=<a.b.c.d>
#         -DCODE=<GUID> -DNEWER_CODE=<GUID> -P newer_package.cmake
file(READ "${IN}" text)
foreach(pair "Version=\"${VERSION}\"|Version=\"${NEWER}\"" "Id=\"${CODE}\"|Id=\"${NEWER_CODE}\"")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 old)
  list(GET pair 1 new)
  string(FIND "${text}" "${old}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${IN} holds no ${old}")
  endif()
  string(REPLACE "${old}" "${new}" text "${text}")
endforeach()
file(WRITE "${OUT}" "${text}")
