# The application controller, the login logic and the media helpers' replies.
vane_add_test(classroom_controller_test SOURCES controller_test.cpp ../../classroom/tests/log_watch.h LIBS classroom_test_support
    vane::hubvane_line)
vane_add_test(classroom_login_logic_test SOURCES login_logic_test.cpp ../../classroom/tests/log_watch.h
    LIBS classroom_test_support PREP login_api_prep.py TIMEOUT 180)
vane_add_test(classroom_helper_replies_test SOURCES helper_replies_test.cpp ../../classroom/tests/log_watch.h LIBS classroom_test_support)
