# Included at the end of the top-level project() call (CMAKE_PROJECT_updater_INCLUDE) by vm/run.sh:
# adds the rig's own programs once every library of the project is defined.
set(VM_GUEST_TARGETS ${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL include ${VM_GUEST_TARGETS})
