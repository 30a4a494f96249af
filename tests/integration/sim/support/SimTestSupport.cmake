# sim_test_support: station-sim started on a private bus folder, its control line, raw HID
# connections, programs run to their end. Each platform has its own process and socket
# files: Unix-domain sockets on Linux, the bus's loopback TCP form under Windows, where
# station-sim.exe runs under Wine and its path is given on Wine's drive Z: (the Linux root).
set(sim_support_dir ${CMAKE_CURRENT_LIST_DIR})
if(WIN32)
  set(sim_support_platform win32)
  set(sim_support_program "Z:$<TARGET_FILE:station-sim>")
else()
  set(sim_support_platform posix)
  set(sim_support_program "$<TARGET_FILE:station-sim>")
endif()
add_library(sim_test_support STATIC ${sim_support_dir}/sim_process.cpp
  ${sim_support_dir}/card_image.cpp
  ${sim_support_dir}/sim_process_${sim_support_platform}.cpp
  ${sim_support_dir}/command_run_${sim_support_platform}.cpp
  ${sim_support_dir}/bus_folder_${sim_support_platform}.cpp)
target_include_directories(sim_test_support PUBLIC ${sim_support_dir})
target_compile_definitions(sim_test_support PRIVATE STATION_SIM_PATH="${sim_support_program}")
target_link_libraries(sim_test_support PRIVATE cs_warnings PUBLIC cs_runtime cs_platform)
add_dependencies(sim_test_support station-sim)
