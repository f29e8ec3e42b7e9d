# The Windows build's part of the top-level CMakeLists.txt: Unicode Win32 for
# system version 6.0 and later, static runtime, the parts that make
# Lumiforge.exe and lumiforge-cli.exe, their installer and zip, and the tests
# that run under Wine.
add_compile_definitions(UNICODE _UNICODE WINVER=0x0600 _WIN32_WINNT=0x0600 NOMINMAX
                        WIN32_LEAN_AND_MEAN)
add_link_options(-static -static-libgcc -static-libstdc++)
# Symbols would take more room than the code: the release kinds go without.
add_link_options($<$<CONFIG:Release,MinSizeRel>:-s>)

# For working on the test harness before the program's Windows parts exist.
option(LUMIFORGE_WIN32_HARNESS_ONLY "Build only the Windows tests that need none of the program" OFF)
if(NOT LUMIFORGE_WIN32_HARNESS_ONLY)
  add_subdirectory(platform)
  add_subdirectory(link)
  add_subdirectory(texts)
  add_subdirectory(res)
  add_subdirectory(ui)
  add_subdirectory(app)
  add_subdirectory(tools/common)
  add_subdirectory(cli)
  # Last of the program's parts: it packages the programs above.
  add_subdirectory(packaging/win32)
endif()
enable_testing()
add_subdirectory(tests/win32)
