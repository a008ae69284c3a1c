# SPDX-License-Identifier: MIT
# The Linux architectures of the release, by Debian's names: one for each
# configure preset that names one in FRAGMARK_DEBIAN_ARCHITECTURE.  One of
# them is built natively, by the preset without the Debian cross toolchain
# (`packages`); every other is cross-built by a preset of its own.  The dist
# builds them all, CI cross-builds and tests each but the native one, and the
# release's tests read them, with each format's names for them, from the
# build (fragmark_write_release_architectures).
#
# Run as a script, it prints one a line:
#     cmake -D LIST=cross-presets -P cmake/release/architectures.cmake
# LIST is `architectures`, `presets`, `cross-presets` or `native-preset`;
# PRESETS, the presets' file, is CMakePresets.json beside this folder unless given.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    cmake_minimum_required(VERSION 3.25)
endif()
include_guard(GLOBAL)
include("${CMAKE_CURRENT_LIST_DIR}/../packages/architecture-names.cmake")

# The field `field` of the configure preset `name` in the JSON text
# `presets`, or that of the first preset it inherits from that has one, in
# `result`; empty where none has.
function(_fragmark_preset_field presets name field result)
    set(value "")
    string(JSON count LENGTH "${presets}" configurePresets)
    math(EXPR last "${count} - 1")
    foreach(index RANGE ${last})
        string(JSON preset GET "${presets}" configurePresets ${index})
        string(JSON preset_name GET "${preset}" name)
        if(NOT preset_name STREQUAL name)
            continue()
        endif()
        string(JSON value ERROR_VARIABLE none GET "${preset}" ${field})
        if(value STREQUAL "" OR value MATCHES "-NOTFOUND$")
            set(value "")
            string(JSON type ERROR_VARIABLE none TYPE "${preset}" inherits)
            set(parents)
            if(type STREQUAL "STRING")
                string(JSON parents GET "${preset}" inherits)
            elseif(type STREQUAL "ARRAY")
                string(JSON parent_count LENGTH "${preset}" inherits)
                math(EXPR last_parent "${parent_count} - 1")
                foreach(parent_index RANGE ${last_parent})
                    string(JSON parent GET "${preset}" inherits ${parent_index})
                    list(APPEND parents ${parent})
                endforeach()
            endif()
            foreach(parent IN LISTS parents)
                _fragmark_preset_field("${presets}" ${parent} ${field} value)
                if(NOT value STREQUAL "")
                    break()
                endif()
            endforeach()
        endif()
        break()
    endforeach()
    set(${result} "${value}" PARENT_SCOPE)
endfunction()

# From `presets`, the text of CMakePresets.json: the Linux release builds'
# presets in fragmark_linux_presets, their Debian architectures in
# fragmark_linux_architectures (in the same order), the presets that
# cross-build in fragmark_cross_presets, and the one that builds natively in
# fragmark_native_preset.
function(fragmark_release_architectures presets)
    set(linux_presets)
    set(architectures)
    set(cross_presets)
    set(native_presets)
    string(JSON count LENGTH "${presets}" configurePresets)
    math(EXPR last "${count} - 1")
    foreach(index RANGE ${last})
        string(JSON preset GET "${presets}" configurePresets ${index})
        string(JSON architecture ERROR_VARIABLE none GET "${preset}" cacheVariables FRAGMARK_DEBIAN_ARCHITECTURE)
        string(JSON hidden ERROR_VARIABLE none GET "${preset}" hidden)
        if(NOT architecture OR architecture MATCHES "-NOTFOUND$" OR hidden STREQUAL "ON")
            continue()
        endif()
        string(JSON name GET "${preset}" name)
        list(APPEND linux_presets ${name})
        list(APPEND architectures ${architecture})
        _fragmark_preset_field("${presets}" ${name} toolchainFile toolchain)
        if(toolchain MATCHES "/debian-linux\\.cmake$")
            list(APPEND cross_presets ${name})
        else()
            list(APPEND native_presets ${name})
        endif()
    endforeach()
    list(LENGTH native_presets native_count)
    if(NOT native_count EQUAL 1)
        message(FATAL_ERROR "The release has one Linux architecture built natively, but ${native_count} "
                            "presets name one without the Debian cross toolchain: ${native_presets}")
    endif()
    set(fragmark_linux_presets ${linux_presets} PARENT_SCOPE)
    set(fragmark_linux_architectures ${architectures} PARENT_SCOPE)
    set(fragmark_cross_presets ${cross_presets} PARENT_SCOPE)
    set(fragmark_native_preset ${native_presets} PARENT_SCOPE)
endfunction()

# The release's architectures, from the presets' file `presets_file`, as the
# JSON file `output`: a list with, for each, its Debian name, its preset,
# whether that cross-builds, and the names that the .rpm, dnf's $basearch and
# the Arch package give it, empty where those distributions ship none.
function(fragmark_write_release_architectures presets_file output)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${presets_file}")
    file(READ "${presets_file}" presets)
    fragmark_release_architectures("${presets}")
    set(entries "[]")
    set(index 0)
    foreach(preset architecture IN ZIP_LISTS fragmark_linux_presets fragmark_linux_architectures)
        set(cross false)
        if(preset IN_LIST fragmark_cross_presets)
            set(cross true)
        endif()
        set(entry "{}")
        string(JSON entry SET "${entry}" debian "\"${architecture}\"")
        string(JSON entry SET "${entry}" preset "\"${preset}\"")
        string(JSON entry SET "${entry}" cross_built ${cross})
        foreach(format IN ITEMS rpm basearch arch)
            fragmark_architecture_name(${format} ${architecture} name)
            string(JSON entry SET "${entry}" ${format} "\"${name}\"")
        endforeach()
        string(JSON entries SET "${entries}" ${index} "${entry}")
        math(EXPR index "${index} + 1")
    endforeach()
    file(CONFIGURE OUTPUT "${output}" CONTENT "${entries}\n" @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    if(NOT DEFINED PRESETS)
        set(PRESETS "${CMAKE_CURRENT_LIST_DIR}/../../CMakePresets.json")
    endif()
    file(READ "${PRESETS}" presets_text)
    fragmark_release_architectures("${presets_text}")
    if(LIST STREQUAL "architectures")
        set(names ${fragmark_linux_architectures})
    elseif(LIST STREQUAL "presets")
        set(names ${fragmark_linux_presets})
    elseif(LIST STREQUAL "cross-presets")
        set(names ${fragmark_cross_presets})
    elseif(LIST STREQUAL "native-preset")
        set(names ${fragmark_native_preset})
    else()
        message(FATAL_ERROR "LIST is \"${LIST}\": give architectures, presets, cross-presets or native-preset")
    endif()
    foreach(name IN LISTS names)
        execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${name}")
    endforeach()
endif()
