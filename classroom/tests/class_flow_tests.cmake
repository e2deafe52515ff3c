# The room commands for local devices, participants' device states, class
# flow, class mode and participant notices.
vane_add_test(classroom_class_flow_test SOURCES class_flow_test.cpp
    LIBS classroom_test_support dep::cjson LABELS quick TIMEOUT 180)
