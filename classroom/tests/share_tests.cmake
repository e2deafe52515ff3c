# Room commands: dispatch to the classroom window and record ownership (this
# program replaces the allocation functions to count live records).
vane_add_test(classroom_room_commands_test SOURCES room_commands_test.cpp LIBS classroom_test_support)
# Screen share, second camera and student share on the controller with the
# sample class, the second-camera helper on a real pipe channel.
vane_add_test(classroom_share_test SOURCES share_test.cpp LIBS classroom_test_support dep::cjson)
