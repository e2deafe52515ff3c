#include "classroom/helper_replies.h"
