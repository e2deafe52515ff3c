# Classroom signalling: composing, receiving with the sender checks, the
# handlers, and the sender thread's pacing over our messaging layer alone. The
# manager runs on a fake room context: no controller, no room library.
vane_add_test(classroom_signalling_test
    SOURCES signalling_test.cpp signalling_support.h fake_room_context.h
    LIBS vane::classroom_signalling dep::cjson TIMEOUT 120)

# Two classroom members in other processes (the media tests' messaging peer)
# and this one on a real broker: what a student's connection forges in the
# teacher's name is dropped, the teacher's own orders are acted on.
vane_add_test(classroom_signalling_broker_test
    SOURCES signalling_broker_test.cpp signalling_support.h
    LIBS vane::roomvane dep::cjson ws2_32
    PREP signalling_broker_prep.py LABELS long TIMEOUT 220)
add_dependencies(classroom_signalling_broker_test rtm_class_peer)

# The same manager as the controller wires it, with the shared room fixture.
vane_add_test(classroom_signalling_controller_test
    SOURCES signalling_controller_test.cpp signalling_support.h
    LIBS classroom_test_support dep::cjson TIMEOUT 120)

# The heart beat as the controller's media host supplies it, on a real broker
# to the teacher's messaging peer in another process.
vane_add_test(classroom_heartbeat_broker_test
    SOURCES heartbeat_broker_test.cpp
    LIBS classroom_test_support dep::cjson ws2_32
    PREP signalling_broker_prep.py LABELS long TIMEOUT 160)
add_dependencies(classroom_heartbeat_broker_test rtm_class_peer)
