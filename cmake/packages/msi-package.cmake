# SPDX-License-Identifier: MIT
# Run by cpack's External generator with the install staged in
# CPACK_TEMPORARY_DIRECTORY: builds NAME-VERSION-ARCHITECTURE.msi from it with
# wixl, each staged file a component of its own, the program with the Start
# menu's shortcut.  Its bytes depend on the staged files alone:
# - the product code follows from the version and the processor, the package
#   code from everything that goes into the package, and each component's
#   code from its file's name and the processor, all as name-based UUIDs;
# - the cabinet keeps each file's time, SOURCE_DATE_EPOCH where it is set;
# - wixl stamps the summary with the time it runs, so it runs under a clock
#   stopped at SOURCE_DATE_EPOCH;
# - wixl draws the summary's package code at random: msibuild writes it again.
# Where a certificate is given, the package is signed last (see
# cmake/release/windows-signing.cmake).
set(architecture "${CPACK_FRAGMARK_MSI_ARCHITECTURE}")
set(version "${CPACK_PACKAGE_VERSION}")
set(msi_version "${version}")
set(msi_upgrade_code "${CPACK_FRAGMARK_MSI_UPGRADE_CODE}")
set(msi_manufacturer "${CPACK_PACKAGE_VENDOR}")
set(msi_description "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}")
set(msi_url "${CPACK_FRAGMARK_MSI_URL}")
string(UUID msi_product_code NAMESPACE "${msi_upgrade_code}" NAME "product ${architecture} ${version}"
       TYPE SHA1 UPPER)
# The Program Files folder, and the platform as the summary names it.
if(architecture STREQUAL "x64")
    set(msi_program_files ProgramFiles64Folder)
    set(win64 yes)
    set(platform x64)
else()
    set(msi_program_files ProgramFilesFolder)
    set(win64 no)
    set(platform Intel)
endif()

# wixl takes each file by a path relative to the folder that it runs in.
set(staged "${CPACK_TEMPORARY_DIRECTORY}")
cmake_path(GET staged FILENAME staged_folder)
set(work "${CPACK_TOPLEVEL_DIRECTORY}")
file(COPY_FILE "${CPACK_FRAGMARK_MSI_ICON}" "${work}/fragmark.ico")
set(msi_icon fragmark.ico)
file(GLOB_RECURSE names LIST_DIRECTORIES false RELATIVE "${staged}" "${staged}/*")
list(SORT names)
# The install puts every file beside the program, and so does the package.
foreach(name IN LISTS names)
    if(name MATCHES "/")
        message(FATAL_ERROR "The package holds no folders, but the install staged ${name}")
    endif()
endforeach()
if(NOT "fragmark.exe" IN_LIST names)
    message(FATAL_ERROR "The install staged no fragmark.exe in ${staged}")
endif()
set(msi_components "")
set(msi_component_refs "")
set(contents "")
set(indent "          ")
foreach(name IN LISTS names)
    string(MAKE_C_IDENTIFIER "${name}" id)
    string(UUID guid NAMESPACE "${msi_upgrade_code}" NAME "component ${architecture} ${name}" TYPE SHA1 UPPER)
    string(APPEND msi_components
        "${indent}<Component Id=\"${id}\" Guid=\"${guid}\" Win64=\"${win64}\">\n"
        "${indent}  <File Id=\"${id}\" Name=\"${name}\" Source=\"${staged_folder}/${name}\" KeyPath=\"yes\"/>\n")
    if(name STREQUAL "fragmark.exe")
        # Started from the Start menu, the program has a console window of its
        # own.  The shortcut names the program itself, as a shortcut that a
        # player makes would.
        string(APPEND msi_components
            "${indent}  <Shortcut Id=\"StartMenuShortcut\" Directory=\"ProgramMenuFolder\" Name=\"Fragmark\"\n"
            "${indent}            Target=\"[#${id}]\" WorkingDirectory=\"INSTALLDIR\" Icon=\"fragmark.ico\"\n"
            "${indent}            Description=\"${msi_description}\" Advertise=\"no\"/>\n")
    endif()
    string(APPEND msi_components "${indent}</Component>\n")
    string(APPEND msi_component_refs "      <ComponentRef Id=\"${id}\"/>\n")
    file(SHA256 "${staged}/${name}" sum)
    string(APPEND contents "${sum} ${name}\n")
endforeach()
string(REGEX REPLACE "\n$" "" msi_components "${msi_components}")
string(REGEX REPLACE "\n$" "" msi_component_refs "${msi_component_refs}")
file(SHA256 "${work}/fragmark.ico" sum)
string(APPEND contents "${sum} fragmark.ico\n")

# The package code names these very bytes: it changes with anything in them.
set(msi_package_code "@msi_package_code@")
file(READ "${CPACK_FRAGMARK_MSI_TEMPLATE}" template)
string(CONFIGURE "${template}" source @ONLY)
string(SHA256 sum "${source}${contents}")
string(UUID msi_package_code NAMESPACE "${msi_upgrade_code}" NAME "package ${sum}" TYPE SHA1 UPPER)
string(CONFIGURE "${source}" source @ONLY)
set(wxs "${work}/fragmark.wxs")
file(WRITE "${wxs}" "${source}")

set(msi "${work}/${CPACK_PACKAGE_NAME}-${version}-${architecture}.msi")
set(clock)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(
        COMMAND touch --no-dereference --date=@$ENV{SOURCE_DATE_EPOCH} ${names}
        WORKING_DIRECTORY "${staged}"
        COMMAND_ERROR_IS_FATAL ANY
    )
    # string(TIMESTAMP) gives SOURCE_DATE_EPOCH where it is set.
    string(TIMESTAMP stopped "%Y-%m-%d %H:%M:%S" UTC)
    set(clock "${CPACK_FRAGMARK_FAKETIME}" -f "${stopped}" env TZ=UTC0)
endif()
file(REMOVE "${msi}")
# wixl notes on every run that it skips an attribute it does not implement.
execute_process(
    COMMAND ${clock} "${CPACK_FRAGMARK_WIXL}" --arch ${architecture} --output "${msi}" "${wxs}"
    WORKING_DIRECTORY "${work}"
    OUTPUT_QUIET ERROR_VARIABLE wixl_said
    RESULT_VARIABLE status
)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "wixl failed (${status}):\n${wixl_said}")
endif()
# The same version for the other processor is replaced as an older one is,
# as both install the one Start menu shortcut: the upgrade row that finds
# what to remove takes its maximum, this version, in too
# (msidbUpgradeAttributesVersionMaxInclusive).  wixl writes no such row, and
# the attributes are part of the row's key, so the table is imported whole
# again.
execute_process(
    COMMAND "${CPACK_FRAGMARK_MSIINFO}" export "${msi}" Upgrade
    OUTPUT_VARIABLE upgrade_table
    COMMAND_ERROR_IS_FATAL ANY
)
if(NOT upgrade_table MATCHES "\n([^\t\n]*\t[^\t\n]*\t${msi_version}\t[^\t\n]*\t)([0-9]+)(\t[^\t\n]*\tWIX_UPGRADE_DETECTED)\r?\n")
    message(FATAL_ERROR "wixl wrote no upgrade row for WIX_UPGRADE_DETECTED up to ${msi_version}:\n${upgrade_table}")
endif()
set(row_start "${CMAKE_MATCH_1}")
set(row_end "${CMAKE_MATCH_3}")
math(EXPR attributes "${CMAKE_MATCH_2} | 512")
string(REPLACE "${row_start}${CMAKE_MATCH_2}${row_end}" "${row_start}${attributes}${row_end}" upgrade_table
       "${upgrade_table}")
file(WRITE "${work}/Upgrade.idt" "${upgrade_table}")
execute_process(
    COMMAND ${clock} "${CPACK_FRAGMARK_MSIBUILD}" "${msi}" -i "${work}/Upgrade.idt"
    COMMAND_ERROR_IS_FATAL ANY
)
# Subject, author, template (the platform and the language) and the package code.
execute_process(
    COMMAND ${clock} "${CPACK_FRAGMARK_MSIBUILD}" "${msi}"
            -s "Fragmark ${version}" "${msi_manufacturer}" "${platform};1033" "{${msi_package_code}}"
    COMMAND_ERROR_IS_FATAL ANY
)
# Signed last, where a certificate is given: a signature covers everything else.
include("${CMAKE_CURRENT_LIST_DIR}/../release/windows-signing.cmake")
fragmark_sign_windows("${msi}" "Fragmark ${version}" "${msi_url}")
set(CPACK_EXTERNAL_BUILT_PACKAGES "${msi}")
