# The kernel rig's guest programs: the userspace SCSI device handler that serves emulated drives
# through the kernel's target stack, a helper that drops root, a probe of the SCSI generic back end,
# and another program that holds a block device for itself.
if(TARGET vm_tcmu)
  return()  # already added (the tests take the rig in as well)
endif()
set(VM_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(vm_tcmu STATIC ${VM_DIR}/handler/tcmu_ring.cpp ${VM_DIR}/handler/drive_server.cpp)
target_link_libraries(vm_tcmu PUBLIC updater_emulator)

add_executable(vm-tcmu-handler ${VM_DIR}/handler/main.cpp)
target_link_libraries(vm-tcmu-handler PRIVATE vm_tcmu updater_rehearsal)

add_executable(vm-run-as ${VM_DIR}/run-as/main.cpp)

add_executable(vm-sg-probe ${VM_DIR}/sg-probe/main.cpp)
target_link_libraries(vm-sg-probe PRIVATE updater_sg)

add_executable(vm-hold ${VM_DIR}/hold/main.cpp)

add_executable(vm-pty-user ${VM_DIR}/pty-user/main.cpp)
