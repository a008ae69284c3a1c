# SPDX-License-Identifier: MIT
# The repositories that players' package managers update Fragmark from, in
# DIST_DIR/repos, from the packages in DIST_DIR, for a static host to serve
# as they are under RELEASE_URL/repos:
#
#   apt/    one apt repository, suite stable, component main, for every
#           architecture of the .deb files, and fragmark.sources for it;
#   rpm/    a repository for dnf and zypper per architecture of the .rpm
#           files, made by createrepo_c, and fragmark.repo for them;
#   arch/   a pacman repository per architecture of the Arch packages, its
#           database made by repo-add.
#
# Where FRAGMARK_SIGNING_KEY names a gpg key, it signs each .rpm in DIST_DIR
# and each repository's metadata (InRelease and Release.gpg, repomd.xml.asc,
# fragmark.db.sig); its public key is fragmark.asc, which the players' files
# name, and its fingerprint fragmark.fingerprint, which the README's checks
# compare with the key.  Everything else is the same bytes from every build:
# every time in it is SOURCE_DATE_EPOCH, and so is the time of each .rpm's
# signature, so that the same key signs the same bytes.  In
# fragmark_repository_files, what SHA256SUMS names: every file but those
# that the key makes.
#
# Included by release-files.cmake, or run on its own (cmake -P) with DIST_DIR,
# NAME, VERSION, RELEASE_URL and WORK, a folder for its own use, as the
# upgrade test does for another version.
include_guard(GLOBAL)
include("${CMAKE_CURRENT_LIST_DIR}/../packages/reproducible-archives.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../packages/architecture-names.cmake")

function(fragmark_repositories dist name version url work)
    set(repos "${dist}/repos")
    set(key "$ENV{FRAGMARK_SIGNING_KEY}")
    file(REMOVE_RECURSE "${repos}")
    if(key STREQUAL "")
        message(WARNING "No FRAGMARK_SIGNING_KEY: the repositories are not signed, and apt, dnf, "
                        "zypper and pacman refuse them as they are.")
    else()
        find_program(GPG_PROGRAM gpg REQUIRED)
        file(MAKE_DIRECTORY "${repos}")
        _fragmark_gpg(--armor --export --output "${repos}/fragmark.asc" "${key}")
        # gpg exports nothing, and says so, for a key that it does not have.
        file(SIZE "${repos}/fragmark.asc" size)
        if(size EQUAL 0)
            message(FATAL_ERROR "gpg has no public key ${key} to export")
        endif()
        _fragmark_key_fingerprint()
        file(WRITE "${repos}/${name}.fingerprint" "${fingerprint}\n")
    endif()
    _fragmark_sign_rpms()
    _fragmark_apt_repository()
    _fragmark_rpm_repositories()
    _fragmark_pacman_repositories()

    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${dist}" "${repos}/*")
    list(FILTER files EXCLUDE REGEX "/(InRelease|Release\\.gpg|repomd\\.xml\\.asc|[^/]+\\.sig|fragmark\\.asc|fragmark\\.fingerprint)$")
    list(SORT files)
    set(fragmark_repository_files ${files} PARENT_SCOPE)
endfunction()

# gpg with the release key, in batch mode; the key in the option's own
# argument, so that no key id reads as an option.
function(_fragmark_gpg)
    execute_process(
        COMMAND "${GPG_PROGRAM}" --batch --yes "--local-user=${key}" ${ARGN}
        COMMAND_ERROR_IS_FATAL ANY
    )
endfunction()

# The fingerprint of the one key that `key` names, and its creation time, in
# `fingerprint` and `key_created`.
macro(_fragmark_key_fingerprint)
    execute_process(
        COMMAND "${GPG_PROGRAM}" --batch --with-colons --fixed-list-mode --list-secret-keys "${key}"
        OUTPUT_VARIABLE listing
        COMMAND_ERROR_IS_FATAL ANY
    )
    string(REGEX MATCHALL "sec:[^\n]*\nfpr:+[0-9A-F]+:" primaries "${listing}")
    list(LENGTH primaries count)
    if(NOT count EQUAL 1)
        message(FATAL_ERROR "FRAGMARK_SIGNING_KEY=${key} names ${count} secret keys: name one, by its fingerprint")
    endif()
    string(REGEX MATCH "sec:[^:]*:[^:]*:[^:]*:[^:]*:([0-9]+):[^\n]*\nfpr:+([0-9A-F]+):" none "${primaries}")
    set(key_created "${CMAKE_MATCH_1}")
    set(fingerprint "${CMAKE_MATCH_2}")
endmacro()

# Each .rpm of the release signed with the key, as dnf, zypper and rpm -K
# check it against fragmark.asc.  The signature's time is the release date,
# or the key's creation where the key is newer, as no signature can be older
# than its key: the same key signs the same bytes on every build (Ed25519
# and RSA signatures depend on nothing else).
macro(_fragmark_sign_rpms)
    file(GLOB rpms "${dist}/${name}-${version}-*.rpm")
    if(key STREQUAL "")
        if(rpms)
            message(WARNING "No FRAGMARK_SIGNING_KEY: the .rpm files are not signed, and dnf and zypper "
                            "refuse them from the repository as they are.")
        endif()
    elseif(rpms)
        find_program(RPMSIGN rpmsign REQUIRED)
        set(signed_at "$ENV{SOURCE_DATE_EPOCH}")
        if(key_created GREATER signed_at)
            set(signed_at "${key_created}")
        endif()
        execute_process(
            COMMAND "${RPMSIGN}" --addsign --define "_gpg_name ${fingerprint}" --define "__gpg ${GPG_PROGRAM}"
                    --define "_gpg_sign_cmd_extra_args --batch --faked-system-time=${signed_at}!" ${rpms}
            OUTPUT_QUIET
            COMMAND_ERROR_IS_FATAL ANY
        )
    endif()
endmacro()

# Every time stamp of the files that `paths` name, SOURCE_DATE_EPOCH, as the
# repositories' tools record them.
function(_fragmark_release_time)
    execute_process(
        COMMAND touch --no-dereference "--date=@$ENV{SOURCE_DATE_EPOCH}" ${ARGN}
        COMMAND_ERROR_IS_FATAL ANY
    )
endfunction()

macro(_fragmark_apt_repository)
    find_program(APT_FTPARCHIVE apt-ftparchive REQUIRED)
    find_program(GZIP_PROGRAM gzip REQUIRED)
    set(apt "${repos}/apt")
    string(SUBSTRING "${name}" 0 1 initial)
    set(pool "pool/main/${initial}/${name}")
    file(GLOB debs "${dist}/${name}_${version}_*.deb")
    file(COPY ${debs} DESTINATION "${apt}/${pool}")
    set(architectures)
    foreach(deb IN LISTS debs)
        string(REGEX REPLACE ".*_([^_]+)\\.deb$" "\\1" architecture "${deb}")
        list(APPEND architectures ${architecture})
    endforeach()
    list(SORT architectures)
    foreach(architecture IN LISTS architectures)
        set(index "dists/stable/main/binary-${architecture}")
        file(MAKE_DIRECTORY "${apt}/${index}")
        execute_process(
            COMMAND "${APT_FTPARCHIVE}" --arch ${architecture} packages ${pool}
            WORKING_DIRECTORY "${apt}"
            OUTPUT_FILE "${apt}/${index}/Packages"
            COMMAND_ERROR_IS_FATAL ANY
        )
        execute_process(
            COMMAND "${GZIP_PROGRAM}" -9nc "${apt}/${index}/Packages"
            OUTPUT_FILE "${apt}/${index}/Packages.gz"
            COMMAND_ERROR_IS_FATAL ANY
        )
    endforeach()
    # The Release file is dated SOURCE_DATE_EPOCH, which string(TIMESTAMP) gives.
    string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S UTC" UTC)
    list(JOIN architectures " " architectures)
    execute_process(
        COMMAND "${APT_FTPARCHIVE}"
                -o APT::FTPArchive::Release::Origin=Fragmark -o APT::FTPArchive::Release::Label=Fragmark
                -o APT::FTPArchive::Release::Suite=stable -o APT::FTPArchive::Release::Codename=stable
                -o "APT::FTPArchive::Release::Architectures=${architectures}"
                -o APT::FTPArchive::Release::Components=main -o "APT::FTPArchive::Release::Date=${date}"
                -o "APT::FTPArchive::Release::Description=Fragmark, from its release files"
                release dists/stable
        WORKING_DIRECTORY "${apt}"
        OUTPUT_VARIABLE release
        COMMAND_ERROR_IS_FATAL ANY
    )
    file(WRITE "${apt}/dists/stable/Release" "${release}")
    if(NOT key STREQUAL "")
        _fragmark_gpg(--clearsign --output "${apt}/dists/stable/InRelease" "${apt}/dists/stable/Release")
        _fragmark_gpg(--armor --detach-sign --output "${apt}/dists/stable/Release.gpg"
                      "${apt}/dists/stable/Release")
    endif()
    file(WRITE "${apt}/${name}.sources"
         "Types: deb\n"
         "URIs: ${url}/repos/apt\n"
         "Suites: stable\n"
         "Components: main\n"
         "Signed-By: /etc/apt/keyrings/${name}.asc\n")
endmacro()

macro(_fragmark_rpm_repositories)
    find_program(CREATEREPO_C createrepo_c REQUIRED)
    file(GLOB rpms "${dist}/${name}-${version}-*.rpm")
    foreach(rpm IN LISTS rpms)
        string(REGEX REPLACE ".*\\.([^.]+)\\.rpm$" "\\1" architecture "${rpm}")
        # Each in the folder that dnf's $basearch names on the machines that take it.
        fragmark_debian_architecture(rpm ${architecture} debian_architecture)
        fragmark_architecture_name(basearch "${debian_architecture}" basearch)
        if(NOT basearch)
            message(FATAL_ERROR "${rpm} is for ${architecture}, which has no folder in the RPM repository")
        endif()
        set(repository "${repos}/rpm/${basearch}")
        file(COPY "${rpm}" DESTINATION "${repository}")
        # createrepo_c records the package's own time stamp.
        cmake_path(GET rpm FILENAME package)
        _fragmark_release_time("${repository}/${package}")
        execute_process(
            COMMAND "${CREATEREPO_C}" --quiet --no-database --checksum=sha256 --general-compress-type=gz
                    "--revision=$ENV{SOURCE_DATE_EPOCH}" --set-timestamp-to-revision --workers=1 .
            WORKING_DIRECTORY "${repository}"
            COMMAND_ERROR_IS_FATAL ANY
        )
        if(NOT key STREQUAL "")
            _fragmark_gpg(--armor --detach-sign --output "${repository}/repodata/repomd.xml.asc"
                          "${repository}/repodata/repomd.xml")
        endif()
    endforeach()
    # dnf and zypper put the machine's architecture for $basearch, and check
    # both the repository's signature and each package's against the key:
    # zypper checks a package from a signed repository only where
    # pkg_gpgcheck says so, which dnf does not read.
    file(WRITE "${repos}/rpm/${name}.repo"
         "[${name}]\n"
         "name=Fragmark\n"
         "baseurl=${url}/repos/rpm/$basearch\n"
         "enabled=1\n"
         "repo_gpgcheck=1\n"
         "gpgcheck=1\n"
         "pkg_gpgcheck=1\n"
         "gpgkey=${url}/repos/${name}.asc\n")
endmacro()

macro(_fragmark_pacman_repositories)
    find_program(REPO_ADD repo-add REQUIRED)
    file(GLOB arch_packages "${dist}/${name}-${version}-*.pkg.tar.zst")
    foreach(package IN LISTS arch_packages)
        string(REGEX REPLACE ".*-([^-]+)\\.pkg\\.tar\\.zst$" "\\1" architecture "${package}")
        set(repository "${repos}/arch/${architecture}")
        file(COPY "${package}" DESTINATION "${repository}")
        cmake_path(GET package FILENAME package_name)
        # repo-add's database records the builder as the owner and the time
        # of the run: it is made again from the same entries, as the other
        # archives are.  pacman reads NAME.db and NAME.files, which repo-add
        # makes as links to archives of other names; a static host serves
        # the archives under those names.
        set(staging "${work}/repo-add-${architecture}")
        file(REMOVE_RECURSE "${staging}")
        file(MAKE_DIRECTORY "${staging}")
        execute_process(
            COMMAND "${REPO_ADD}" --quiet --new "${staging}/${name}.db.tar.gz" "${repository}/${package_name}"
            COMMAND_ERROR_IS_FATAL ANY
        )
        foreach(database IN ITEMS db files)
            set(entries "${staging}/${database}")
            file(ARCHIVE_EXTRACT INPUT "${staging}/${name}.${database}.tar.gz" DESTINATION "${entries}")
            file(GLOB entry RELATIVE "${entries}" "${entries}/*")
            fragmark_reproducible_tar_gz("${entries}" "${entry}" "${repository}/${name}.${database}")
        endforeach()
        file(REMOVE_RECURSE "${staging}")
        if(NOT key STREQUAL "")
            _fragmark_gpg(--detach-sign --no-armor --output "${repository}/${name}.db.sig"
                          "${repository}/${name}.db")
        endif()
    endforeach()
endmacro()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    fragmark_repositories("${DIST_DIR}" "${NAME}" "${VERSION}" "${RELEASE_URL}" "${WORK}")
endif()
