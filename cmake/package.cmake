# The Debian package (scripts/package): cpack -G DEB installs only the component
# "deb", laid out for /usr. A plain `cmake --install` lays out the deployed tree and
# never these.
#
#   /usr/lib/<multiarch>/veltra-panel/   the deployed tree as built in stage/: panelhost,
#                                        veltra-sim, lib/, plugins/, panel and language files
#   /usr/bin/panelhost, veltra-sim       links into it: panelhost finds its plug-ins beside
#                                        its own resolved location, no path compiled in
#   /usr/share/...                       desktop entry, icon, metainfo, man pages, docs
set(PANEL_PACKAGE veltra-panel)
set(PANEL_ID io.veltra.panel)
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(PANEL_TREE lib/${CMAKE_LIBRARY_ARCHITECTURE}/${PANEL_PACKAGE})
else()
  set(PANEL_TREE lib/${PANEL_PACKAGE})
endif()
set(PACKAGE_FILES ${PROJECT_BINARY_DIR}/packaging)

install(DIRECTORY ${STAGE_DIR}/ DESTINATION ${PANEL_TREE} USE_SOURCE_PERMISSIONS
        COMPONENT deb EXCLUDE_FROM_ALL)
# Links in bin/, and every ELF file of the tree stripped (the tree is copied as built,
# so install(TARGETS)' stripping does not reach it); modules lose their execute bits.
install(CODE "
  set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  file(MAKE_DIRECTORY \"\${root}/bin\")
  foreach(program panelhost veltra-sim)
    file(CREATE_LINK ../${PANEL_TREE}/\${program} \"\${root}/bin/\${program}\" SYMBOLIC)
  endforeach()
  file(GLOB_RECURSE objects \"\${root}/${PANEL_TREE}/*.so\")
  foreach(file \${objects})
    execute_process(COMMAND ${CMAKE_STRIP} --strip-unneeded --remove-section=.comment --remove-section=.note \${file} COMMAND_ERROR_IS_FATAL ANY)
    file(CHMOD \${file} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endforeach()
  foreach(program panelhost veltra-sim)
    execute_process(COMMAND ${CMAKE_STRIP} --strip-unneeded --remove-section=.comment --remove-section=.note \"\${root}/${PANEL_TREE}/\${program}\" COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
" COMPONENT deb EXCLUDE_FROM_ALL)

foreach(file io.veltra.panel.metainfo.xml panelhost.1 veltra-sim.1 changelog)
  configure_file(packaging/${file} ${PACKAGE_FILES}/${file} @ONLY)
endforeach()
# Man pages and the changelog go compressed, reproducibly (no name, no time stamp).
foreach(file panelhost.1 veltra-sim.1 changelog)
  execute_process(COMMAND gzip -9nf -k ${PACKAGE_FILES}/${file} COMMAND_ERROR_IS_FATAL ANY)
endforeach()

install(FILES packaging/${PANEL_ID}.desktop DESTINATION share/applications COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES packaging/${PANEL_ID}.svg DESTINATION share/icons/hicolor/scalable/apps
        COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${PACKAGE_FILES}/${PANEL_ID}.metainfo.xml DESTINATION share/metainfo COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${PACKAGE_FILES}/panelhost.1.gz ${PACKAGE_FILES}/veltra-sim.1.gz DESTINATION share/man/man1
        COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES README.md packaging/copyright ${PACKAGE_FILES}/changelog.gz
        DESTINATION share/doc/${PANEL_PACKAGE} COMPONENT deb EXCLUDE_FROM_ALL)
install(DIRECTORY docs/ DESTINATION share/doc/${PANEL_PACKAGE}/docs COMPONENT deb EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PANEL_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};deb;/")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_SOURCE_DIR}/dist)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGE_CONTACT "VELTRA control panel developers <panel@veltra-panel.example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "control panel for the VELTRA programmable DC power supply")
set(CPACK_PACKAGE_DESCRIPTION
    "An operator's control panel for the VELTRA programmable DC power\n\
supply: setpoints, limits and readings, the step sequence, task files,\n\
setups, a command console and a CSV logger, each on its own page of one\n\
window. It drives the instrument over the network or a serial line\n\
through SCPI, or a simulated instrument built in, and can publish it\n\
to an MQTT broker for the lab. veltra-sim serves the simulated\n\
instrument over TCP and a pseudo-terminal.")
# Dependencies come from the binaries, never by hand; the panel's own library lies in
# the private tree.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/_CPack_Packages/Linux/DEB/${PANEL_PACKAGE}-${PROJECT_VERSION}-Linux/usr/${PANEL_TREE}/lib)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
include(CPack)
