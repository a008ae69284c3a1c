# SPDX-License-Identifier: MIT
# The same source gives the same binary, byte for byte, wherever and whenever
# it is built.
include_guard(GLOBAL)

function(fragmark_build_reproducibly target)
    if(MINGW)
        # Or the linker stamps the PE header with the time of linking.
        target_link_options(${target} PRIVATE LINKER:--no-insert-timestamp)
    endif()
endfunction()
