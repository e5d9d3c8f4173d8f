# Installing Zunelo as a desktop program, and the Debian package made from that install tree.
#
#   bin/zunelo                                     the executable
#   ${libdir}/zunelo/libzunelo-gtk{,-dialog}.so     engine modules, opened at run time
#   ${libdir}/zunelo/webext/libzunelo-webext.so     web-process extension (<module dir>/webext)
#   share/applications/com.varten.app.desktop       desktop entry
#   share/metainfo/com.varten.app.metainfo.xml      AppStream metadata
#   share/icons/hicolor/{32x32,128x128,256x256,scalable}/apps/com.varten.app.{png,svg}
#   share/man/man1/zunelo.1.gz, share/doc/zunelo/{copyright,changelog.gz}
#
# Test programs have no install rules and stay in the build tree.

set(zunelo_packaging_dir ${PROJECT_SOURCE_DIR}/packaging)
set(zunelo_app_id com.varten.app)

# The files that name the version are templates filled from project(VERSION).
set(zunelo_gz_dir ${CMAKE_BINARY_DIR}/packaging)
foreach(name zunelo.1 changelog ${zunelo_app_id}.metainfo.xml)
  configure_file(${zunelo_packaging_dir}/${name}.in ${zunelo_gz_dir}/${name} @ONLY)
endforeach()


set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# dlopen needs no execute bit; Debian installs shared objects 0644.
set(zunelo_module_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The web extension calls no C library function itself, so the compiler's default --as-needed
# would leave libc out of its dependencies; Debian requires every shared object to name it.
# Ending the link line with --no-as-needed keeps the C and C++ runtime libraries that the
# compiler driver appends.
target_link_libraries(zunelo-webext PRIVATE -Wl,--no-as-needed)

install(TARGETS zunelo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS zunelo-gtk zunelo-gtk-dialog
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/zunelo PERMISSIONS ${zunelo_module_permissions})
install(TARGETS zunelo-webext
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/zunelo/webext
  PERMISSIONS ${zunelo_module_permissions})

install(FILES ${zunelo_packaging_dir}/${zunelo_app_id}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${zunelo_gz_dir}/${zunelo_app_id}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(zunelo_icon_dir ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
foreach(pair "32x32.png;32x32" "128x128.png;128x128" "128x128@2x.png;256x256")
  list(GET pair 0 file)
  list(GET pair 1 size)
  install(FILES ${PROJECT_SOURCE_DIR}/icons/${file}
    DESTINATION ${zunelo_icon_dir}/${size}/apps RENAME ${zunelo_app_id}.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/icons/icon.svg
  DESTINATION ${zunelo_icon_dir}/scalable/apps RENAME ${zunelo_app_id}.svg)

# Manual page and changelog, compressed the Debian way (-n: no name, no time stamp).
find_program(ZUNELO_GZIP gzip REQUIRED)
set(zunelo_gz_outputs)
foreach(name zunelo.1 changelog)
  add_custom_command(OUTPUT ${zunelo_gz_dir}/${name}.gz
    COMMAND ${ZUNELO_GZIP} -9nkf ${zunelo_gz_dir}/${name}
    DEPENDS ${zunelo_gz_dir}/${name} VERBATIM)
  list(APPEND zunelo_gz_outputs ${zunelo_gz_dir}/${name}.gz)
endforeach()
add_custom_target(zunelo-packaging-docs ALL DEPENDS ${zunelo_gz_outputs})
install(FILES ${zunelo_gz_dir}/zunelo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${zunelo_packaging_dir}/copyright ${zunelo_gz_dir}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Debian package (scripts/package.sh configures with CMAKE_INSTALL_PREFIX=/usr, builds, runs
# cpack and lintian).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zunelo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Varten")
set(CPACK_PACKAGE_CONTACT "Zunelo developers <dev@zunelo.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop program of the merchant panel")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Zunelo opens the delivery service's merchant panel (Painel do Comerciante)"
  "in a window of its own and keeps the merchant's login between runs."
  "Without a connection it shows a page saying so and tries again by itself;"
  "one copy runs at a time, and starting it again brings its window forward."
  "Pages can be printed, text fields are spell-checked in the user's language,"
  "and files the panel exports land in the Download folder, with a desktop"
  "notification saying where."
  ""
  "The web pages are shown by WebKitGTK.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Depends from the libraries the executable and its modules are linked against.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "default-dbus-session-bus | dbus-session-bus")
# Sounds and videos as browsers play them: AAC (M4A) and H.264 are decoded by libav, and the
# sound goes to PulseAudio or PipeWire through the engine's own sink rather than through ALSA.
string(APPEND CPACK_DEBIAN_PACKAGE_RECOMMENDS ", gstreamer1.0-libav, gstreamer1.0-pulseaudio")
# Dictionaries for the spell checker: the merchants' Portuguese, and English beside it.
string(APPEND CPACK_DEBIAN_PACKAGE_RECOMMENDS ", hunspell-pt-br, hunspell-en-us")
include(CPack)
