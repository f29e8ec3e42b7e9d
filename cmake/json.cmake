# JSON for the runner and the station: Debian's header-only library, in both
# builds. The cross build must not search the host's /usr/include as a whole
# (the C library's headers there are not Windows'), so it gets a folder that
# holds the library's headers alone.
find_path(LUMIFORGE_JSON_HEADERS nlohmann/json.hpp PATHS /usr/include
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)
if(NOT TARGET lumiforge_json)
  add_library(lumiforge_json INTERFACE)
  if(CMAKE_CROSSCOMPILING)
    set(only_json ${CMAKE_BINARY_DIR}/json-headers)
    file(MAKE_DIRECTORY ${only_json})
    file(CREATE_LINK ${LUMIFORGE_JSON_HEADERS}/nlohmann ${only_json}/nlohmann SYMBOLIC)
    target_include_directories(lumiforge_json SYSTEM INTERFACE ${only_json})
  endif()
endif()
