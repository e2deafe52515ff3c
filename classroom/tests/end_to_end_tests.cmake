# Whole windowless Roomvanes (room_node) of a teacher and students in one
# class, each with its two real Linkvane helpers, over a real broker and the
# class web API fixture; the leave path in one process; the class-start
# benchmark.
add_executable(room_node room_node.cpp)
# It starts its helpers and heart beats with the entry point's own functions.
target_link_libraries(room_node PRIVATE vane::roomvane vane::media vane::soui vane::common shell32)

vane_add_test(classroom_end_to_end_test
    SOURCES end_to_end_test.cpp
    LIBS vane::roomvane vane::mqttlink dep::cjson ws2_32
    PREP ${CMAKE_SOURCE_DIR}/tools/fixtures/classroom_prep.py LABELS long TIMEOUT 580)
add_dependencies(classroom_end_to_end_test room_node Linkvane)

vane_add_test(classroom_class_flow_bench
    SOURCES class_flow_bench.cpp
    LIBS vane::mqttlink dep::cjson ws2_32
    PREP ${CMAKE_SOURCE_DIR}/tools/fixtures/classroom_prep.py LABELS bench TIMEOUT 580)
add_dependencies(classroom_class_flow_bench room_node Linkvane)
