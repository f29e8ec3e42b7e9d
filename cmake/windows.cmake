# The Windows build's part of the top-level CMakeLists.txt: Unicode Win32 for
# system version 6.0 and later, static runtime, the parts that make
# Lumiforge.exe, and the tests that run under Wine.
add_compile_definitions(UNICODE _UNICODE WINVER=0x0600 _WIN32_WINNT=0x0600 NOMINMAX
                        WIN32_LEAN_AND_MEAN)
add_link_options(-static -static-libgcc -static-libstdc++)

add_subdirectory(platform)
add_subdirectory(link)
add_subdirectory(texts)
add_subdirectory(res)
add_subdirectory(ui)
add_subdirectory(app)
enable_testing()
add_subdirectory(tests/win32)
