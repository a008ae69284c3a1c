# SPDX-License-Identifier: MIT
# Authenticode signatures for the Windows release, by osslsigncode, where
# FRAGMARK_WINDOWS_SIGNING_CERT and FRAGMARK_WINDOWS_SIGNING_KEY name a
# certificate and its private key (PEM files, or a PKCS#12 file as the
# certificate with no key): sign-staged-programs.cmake signs the program as
# cpack stages it, so that the ZIP and the installer hold it signed, and
# msi-package.cmake signs the installer itself.  The signing time is
# SOURCE_DATE_EPOCH where it is set, and no timestamp server is asked, so
# that the same key, certificate and commit give the same bytes.  Without
# the two settings nothing is signed.
include_guard(GLOBAL)

# Signs `file` in place, named `description` and pointing to `url`.
function(fragmark_sign_windows file description url)
    set(certificate "$ENV{FRAGMARK_WINDOWS_SIGNING_CERT}")
    set(key "$ENV{FRAGMARK_WINDOWS_SIGNING_KEY}")
    if(certificate STREQUAL "" AND key STREQUAL "")
        return()
    endif()
    if(certificate STREQUAL "")
        message(FATAL_ERROR "FRAGMARK_WINDOWS_SIGNING_KEY is set but FRAGMARK_WINDOWS_SIGNING_CERT is not.")
    endif()
    find_program(OSSLSIGNCODE_PROGRAM osslsigncode)
    if(NOT OSSLSIGNCODE_PROGRAM)
        message(FATAL_ERROR "Signing the Windows release needs osslsigncode.")
    endif()
    if(key STREQUAL "")
        set(credentials -pkcs12 "${certificate}")
    else()
        set(credentials -certs "${certificate}" -key "${key}")
    endif()
    set(time)
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
        set(time -time "$ENV{SOURCE_DATE_EPOCH}")
    endif()
    set(signed "${file}.signed")
    file(REMOVE "${signed}")
    execute_process(
        COMMAND "${OSSLSIGNCODE_PROGRAM}" sign ${credentials} -h sha256 -n "${description}" -i "${url}"
                ${time} -in "${file}" -out "${signed}"
        OUTPUT_VARIABLE said ERROR_VARIABLE said
        RESULT_VARIABLE status
    )
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "osslsigncode could not sign ${file}:\n${said}")
    endif()
    file(RENAME "${signed}" "${file}")
endfunction()
