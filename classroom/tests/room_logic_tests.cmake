# The room logic and its two room event handlers, in-process over our
# audio/video and messaging layers working alone, with the helper links on
# real pipes and the class web API fixture on loopback.
vane_add_test(classroom_room_logic_test
    SOURCES room_logic_test.cpp room_events_test.cpp room_logic_rig.h
    LIBS classroom_test_support vane::glog dep::cjson
    PREP room_logic_prep.py
    TIMEOUT 180)
