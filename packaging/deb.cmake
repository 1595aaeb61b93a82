# `cpack -G DEB` in the build directory makes kalvon_VERSION_ARCH.deb from the install rules.
set(KALVON_MAINTAINER "kalvon developers" CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kalvon)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KALVON_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert a tree of audio files to Opus")
set(CPACK_PACKAGE_DESCRIPTION "kalvon walks a directory tree and has ffmpeg re-encode every MP3, WAV, FLAC, OGG,
M4A, AAC and WMA file into Opus, several files at a time, with a one-line progress
display and all failures reported together.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_DEPENDS ffmpeg)
# Without bash-completion installed, the completion script the package brings does nothing.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
# The libraries the binary links are read from it by dpkg-shlibdeps, not written here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# cpack packages what was built, and builds nothing itself: the package test runs it inside the
# build directory while other tests use the binaries there.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
