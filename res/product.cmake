# What the program says about itself, kept in this one place: its version (the
# project's version too) and the texts of its version block and About box.
# Plain set() lines, so any CMake script can include() it.
set(LUMIFORGE_VERSION "1.0.1.0")
set(LUMIFORGE_COMPANY_NAME "Tarvesk")
set(LUMIFORGE_PRODUCT_NAME "Tarvesk UV Lumiforge")
set(LUMIFORGE_FILE_DESCRIPTION "${LUMIFORGE_PRODUCT_NAME}")
set(LUMIFORGE_INTERNAL_NAME "Lumiforge.exe")
set(LUMIFORGE_ORIGINAL_FILENAME "${LUMIFORGE_INTERNAL_NAME}")
# Also the About box's notice line.
set(LUMIFORGE_LEGAL_COPYRIGHT "Copyright (C) 2019-2026 ${LUMIFORGE_COMPANY_NAME}")
