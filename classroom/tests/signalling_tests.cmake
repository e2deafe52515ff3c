# Classroom signalling: composing, receiving with the sender checks, the
# handlers, and the sender thread's pacing over our messaging layer alone.
vane_add_test(classroom_signalling_test
    SOURCES signalling_test.cpp signalling_support.h
    LIBS vane::classroom dep::cjson TIMEOUT 120)

# Two classroom members in other processes (the media tests' messaging peer)
# and this one on a real broker: what a student's connection forges in the
# teacher's name is dropped, the teacher's own orders are acted on.
vane_add_test(classroom_signalling_broker_test
    SOURCES signalling_broker_test.cpp signalling_support.h
    LIBS vane::classroom dep::cjson ws2_32
    PREP signalling_broker_prep.py LABELS long TIMEOUT 220)
add_dependencies(classroom_signalling_broker_test rtm_class_peer)
