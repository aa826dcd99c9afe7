# Where the packages put things, below the packages' prefix (/usr). Debian's multiarch
# library folder is one the dynamic loader searches, so LD_PRELOAD finds the preload library
# there by its name alone.
set(ORVI_PACKAGE_PREFIX /usr)
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(ORVI_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
else()
  set(ORVI_INSTALL_LIBDIR lib)
endif()
