# SPDX-License-Identifier: MIT
# Names the offline cache of the site in SITE from a hash of the files that
# the page loads, and writes the service worker from TEMPLATE with their list
# and each one's hash.  Every file of the site is one, except the licences
# (read, never loaded), the service worker itself and the screenshots in their
# folder, which only an install prompt loads; index.html is listed as
# "./", the address that the page is loaded by.
# cmake -DSITE=folder -DTEMPLATE=file -P site-cache.cmake
file(GLOB files LIST_DIRECTORIES false RELATIVE ${SITE} ${SITE}/*)
list(REMOVE_ITEM files service-worker.js)
list(FILTER files EXCLUDE REGEX "\\.txt$")
list(SORT files)
set(hashes "")
set(FRAGMARK_PRECACHED_FILES "")
foreach(file IN LISTS files)
    file(SHA256 ${SITE}/${file} hash)
    string(APPEND hashes "${hash}  ${file}\n")
    set(address ${file})
    if(file STREQUAL "index.html")
        set(address "./")
    endif()
    if(FRAGMARK_PRECACHED_FILES)
        string(APPEND FRAGMARK_PRECACHED_FILES ", ")
    endif()
    string(APPEND FRAGMARK_PRECACHED_FILES "[\"${address}\", \"${hash}\"]")
endforeach()
string(SHA256 FRAGMARK_SITE_HASH "${hashes}")
string(SUBSTRING ${FRAGMARK_SITE_HASH} 0 16 FRAGMARK_SITE_HASH)
configure_file(${TEMPLATE} ${SITE}/service-worker.js @ONLY)
