# qor_export_entry_points_only(<target>): an in-process server exports its entry points and
# nothing else. Hidden visibility leaves out our own code; the version script also leaves out
# the template instances of the C++ library and of header-only libraries, which keep default
# visibility wherever they are instantiated.
function(qor_export_entry_points_only target)
    set(map ${PROJECT_SOURCE_DIR}/cmake/InProcessServer.map)
    target_link_options(${target} PRIVATE LINKER:--version-script=${map})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()
