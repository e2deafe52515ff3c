# Room commands: dispatch to the classroom window and record ownership (this
# program replaces the allocation functions to count live records).
vane_add_test(classroom_room_commands_test SOURCES room_commands_test.cpp LIBS classroom_test_support)
# The room floor linked alone, on a fake room context: its class requests
# reach the program only through the context.
vane_add_test(classroom_room_floor_test SOURCES room_floor_test.cpp fake_room_context.h
    LIBS vane::classroom_room dep::cjson)
# Screen share, second camera and student share on the controller with the
# sample class, the second-camera helper on a real pipe channel.
vane_add_test(classroom_share_test SOURCES share_test.cpp LIBS classroom_test_support dep::cjson)
