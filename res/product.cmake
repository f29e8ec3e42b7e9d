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

# How the desktop knows the program: its identifier (the desktop entry's and
# the AppStream file's name), the one-line summary, the longer description and
# the date of this version. Plain text: no quotes, backslashes or markup.
set(LUMIFORGE_APP_ID "com.tarvesk.Lumiforge")
set(LUMIFORGE_SUMMARY "Drive the LED light engine of a UV projector over a serial line")
set(LUMIFORGE_DESCRIPTION
    "A small window with one button per projector command: power on and down, LED on and off, LED status, temperature, working hours, HDMI refresh, software version, and the LED current chosen on a slider. It logs every result and notices serial adapters being plugged in and pulled out.")
set(LUMIFORGE_RELEASE_DATE "2026-12-15")
# Where users and packagers reach the makers: the package's maintainer.
set(LUMIFORGE_CONTACT_EMAIL "lumiforge@tarvesk.com")
# The Windows installer's upgrade code: the one name every version's package
# shares, so a newer one replaces an older one. Never change it.
set(LUMIFORGE_UPGRADE_CODE "F84827A9-33B9-4361-86E7-D7C05E4F5D85")
