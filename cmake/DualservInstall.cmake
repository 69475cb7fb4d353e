# `cmake --install` and `cpack -G DEB`: the programs, the window module, a settings file, the
# systemd unit and the service's folders. The settings file and the web page go to fixed places
# (/etc/dualserv, /srv/dualserv) whatever the prefix, and are installed only where none exists
# yet, so that an administrator's changes survive a reinstall.
include(GNUInstallDirs)

install(TARGETS dualserv nicaddr RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# dualserv looks for its window module beside itself, then in ../lib/dualserv.
install(TARGETS dualserv_window LIBRARY DESTINATION lib/dualserv)

configure_file(${PROJECT_SOURCE_DIR}/packaging/dualserv.service.in
    ${PROJECT_BINARY_DIR}/packaging/dualserv.service @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/dualserv.service DESTINATION lib/systemd/system)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/setup-service.sh
    DESTINATION ${CMAKE_INSTALL_DATADIR}/dualserv)

# Installs `source` into `folder` (absolute; file(INSTALL) puts it under DESTDIR) only when no
# file of its name is there.
function(dualserv_install_once source folder)
    get_filename_component(name ${source} NAME)
    install(CODE "
        set(target \"\$ENV{DESTDIR}${folder}/${name}\")
        if(EXISTS \"\${target}\")
            message(STATUS \"Kept as it is: \${target}\")
        else()
            file(INSTALL \"${source}\" DESTINATION \"${folder}\"
                PERMISSIONS ${ARGN})
        endif()")
endfunction()

install(DIRECTORY DESTINATION /srv/dualserv/ftp)
# SECURITY: the settings hold password hashes; setup-service.sh gives them to the service user.
dualserv_install_once(${PROJECT_SOURCE_DIR}/packaging/dualserv.toml /etc/dualserv
    OWNER_READ OWNER_WRITE)
dualserv_install_once(${PROJECT_SOURCE_DIR}/www/index.html /srv/dualserv/www
    OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The Debian package: the same files; the settings file is a conffile (dpkg keeps a changed
# one), and the package makes the service user.
set(CPACK_PACKAGE_NAME dualserv)
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_CONTACT "dualserv maintainers <dualserv@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "FTP server and static HTTP server in one process")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
# The files under /etc and /srv are installed through DESTDIR.
set(CPACK_SET_DESTDIR ON)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "passwd")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
configure_file(${PROJECT_SOURCE_DIR}/packaging/setup-service.sh
    ${PROJECT_BINARY_DIR}/packaging/deb/postinst COPYONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/conffiles
    ${PROJECT_BINARY_DIR}/packaging/deb/conffiles COPYONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_BINARY_DIR}/packaging/deb/postinst ${PROJECT_BINARY_DIR}/packaging/deb/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
